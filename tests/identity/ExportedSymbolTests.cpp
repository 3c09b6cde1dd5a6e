// Each module exports exactly the entry points its format's hosts look up.
#include "ModuleFiles.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
struct ModuleExports
{
    const char* label;
    // A function, not a path, so building the table calls nothing; open fetches the path while a
    // test runs.
    std::string (*library)();
    std::vector<const char*> symbols;
};

const ModuleExports modules[] {
    { "VST3", identity::vst3Library, { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
    { "LV2", identity::lv2Library, { "lv2_descriptor", "lv2ui_descriptor" } },
};

// The embedded-resource table, as mangled C++ names.
const char* const binaryDataSymbols[] {
    "_ZN10BinaryData16getNamedResourceEPKcRi",
    "_ZN10BinaryData32getNamedResourceOriginalFilenameEPKc",
    "_ZN10BinaryData17namedResourceListE",
    "_ZN10BinaryData17originalFilenamesE",
};

void* open (const ModuleExports& module)
{
    // RTLD_NOW resolves references at load, so an unresolved symbol gives null here instead of
    // failing at a later call. RTLD_LOCAL keeps one module's names out of the lookups of libraries
    // loaded later, as both carry the same resource names.
    return dlopen (module.library().c_str(), RTLD_NOW | RTLD_LOCAL);
}
} // namespace

TEST (ExportedSymbols, EachModuleExportsItsEntryPoints)
{
    for (const auto& module : modules)
    {
        SCOPED_TRACE (module.label);
        void* handle = open (module);
        // Stops the test before dlsym, where a null handle can mean the global scope.
        ASSERT_NE (handle, nullptr) << dlerror();

        for (const auto* name : module.symbols)
            EXPECT_NE (dlsym (handle, name), nullptr) << name;
    }
}

TEST (ExportedSymbols, BothModulesExportTheResourceTable)
{
    if (! COPPER_LANTERN_EXPECT_RESOURCE_TABLE)
        GTEST_SKIP() << "the tree has no resources/ to embed yet";

    for (const auto& module : modules)
    {
        SCOPED_TRACE (module.label);
        void* handle = open (module);
        ASSERT_NE (handle, nullptr) << dlerror();

        // Mangled function names encode the parameter types, so a changed signature fails this
        // lookup too.
        for (const auto* name : binaryDataSymbols)
            EXPECT_NE (dlsym (handle, name), nullptr) << name;
    }
}
