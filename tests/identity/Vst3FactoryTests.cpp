// The VST3 module's identity, read from the built module through its exported
// entry points and the factory interfaces, as a VST3 host reads it.
#include "ModuleFiles.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <dlfcn.h>

using namespace Steinberg;

namespace
{
using EntryFunction = bool (*) (void*);
using ExitFunction = bool (*)();
using FactoryFunction = IPluginFactory* (*) ();

/** The module, opened once for the whole suite (hosts never unload it mid-session). */
void* vst3Module()
{
    // The static keeps the first result, a null handle included, so a failed load is not tried
    // again. RTLD_NOW makes an unresolved symbol fail here instead of in a later test, and
    // RTLD_LOCAL means the exports are reached through this handle.
    static void* const handle = dlopen (identity::vst3Library().c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename Function>
Function symbol (void* module, const char* name)
{
    // A null module gives a null function, so callers need to check only the result.
    return module != nullptr ? reinterpret_cast<Function> (dlsym (module, name)) : nullptr;
}

// The first eight bytes tell the two classes apart and the last eight are the same letters for
// both. The copy takes exactly 8 characters, leaving out the literal's terminating zero.
std::array<unsigned char, 16> classId (const std::array<unsigned char, 8>& prefix)
{
    std::array<unsigned char, 16> id {};
    std::memcpy (id.data(), prefix.data(), 8);
    std::memcpy (id.data() + 8, "KsWkCpln", 8);
    return id;
}

// A TUID parameter is really a pointer, so the length is written out instead of taken with sizeof.
// The copy into an array lets EXPECT_EQ compare the bytes by value.
std::array<unsigned char, 16> bytesOf (const TUID cid)
{
    std::array<unsigned char, 16> id {};
    std::memcpy (id.data(), cid, 16);
    return id;
}

/** What both class entries must say, component first. */
struct ExpectedClass
{
    const char* category;
    std::array<unsigned char, 16> cid;
};

// The order is the factory's own index order: the tests compare class i with entry i, and the
// program test takes entry 0 as the component and entry 1 as the controller.
const ExpectedClass expectedClasses[] {
    { "Audio Module Class", classId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB }) },
    { "Component Controller Class", classId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD }) },
};

class Vst3Factory : public testing::Test
{
protected:
    // ModuleEntry has to succeed before any test asks for the factory, and it takes the dlopen
    // handle as its argument.
    static void SetUpTestSuite()
    {
        ASSERT_NE (vst3Module(), nullptr) << dlerror();
        auto* entry = symbol<EntryFunction> (vst3Module(), "ModuleEntry");
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry (vst3Module()));
    }

    static void TearDownTestSuite()
    {
        if (auto* exit = symbol<ExitFunction> (vst3Module(), "ModuleExit"))
            exit();
    }

    void SetUp() override
    {
        // GetPluginFactory hands over a reference that belongs to the fixture, which TearDown
        // gives back. TearDown also runs when an assertion here fails, hence its null check.
        auto* getFactory = symbol<FactoryFunction> (vst3Module(), "GetPluginFactory");
        ASSERT_NE (getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override
    {
        if (factory != nullptr)
            factory->release();
    }

    // A successful query adds a reference that the caller must release. The identifier must belong
    // to Interface, because the cast from void* cannot check it.
    template <typename Interface>
    Interface* query (const TUID iid)
    {
        void* result = nullptr;
        return factory->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
    }

    IPluginFactory* factory = nullptr;
};
} // namespace

TEST_F (Vst3Factory, ReportsTheMakerWithUnicodeFlag)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "Kestrel Works");
    EXPECT_STREQ (info.url, COPPER_LANTERN_SITE);
    EXPECT_STREQ (info.email, "");
    // 16 is the SDK's kUnicode bit (1 << 4). Comparing the whole value also rules out every other
    // flag.
    EXPECT_EQ (info.flags, 16);
}

TEST_F (Vst3Factory, ReportsComponentThenControllerWithTheDerivedClassIds)
{
    ASSERT_EQ (factory->countClasses(), 2);

    for (int32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);

        EXPECT_STREQ (info.category, expectedClasses[i].category);
        EXPECT_STREQ (info.name, "Copper Lantern");
        // The largest int32 is the SDK's kManyInstances: a host may create as many instances as it
        // likes.
        EXPECT_EQ (info.cardinality, 2147483647);
        EXPECT_EQ (bytesOf (info.cid), expectedClasses[i].cid);
    }
}

TEST_F (Vst3Factory, ClassInfoTwoAndThreeCarryVendorVersionAndSubCategories)
{
    auto* factory2 = query<IPluginFactory2> (IPluginFactory2_iid);
    auto* factory3 = query<IPluginFactory3> (IPluginFactory3_iid);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    for (int32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        PClassInfo2 info {};
        PClassInfoW wide {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);

        EXPECT_STREQ (info.category, expectedClasses[i].category);
        EXPECT_STREQ (info.name, "Copper Lantern");
        // Zero means that neither distributable nor simple-mode support is declared, for the
        // controller entry as well as the component.
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_STREQ (info.subCategories, "Fx|EQ");
        EXPECT_STREQ (info.vendor, "Kestrel Works");
        EXPECT_STREQ (info.version, COPPER_LANTERN_VERSION);
        // The module reports the SDK it was built with (the one shipped inside the framework).
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);
        EXPECT_EQ (bytesOf (info.cid), expectedClasses[i].cid);

        // The wide structure holds name, vendor and version in UTF-16, so they are narrowed first.
        // Its subcategories are still 8-bit text and compare directly.
        EXPECT_EQ (identity::narrow (wide.name), "Copper Lantern");
        EXPECT_EQ (identity::narrow (wide.vendor), "Kestrel Works");
        EXPECT_EQ (identity::narrow (wide.version), COPPER_LANTERN_VERSION);
        EXPECT_STREQ (wide.subCategories, "Fx|EQ");
        EXPECT_EQ (wide.classFlags, 0u);
        EXPECT_EQ (bytesOf (wide.cid), expectedClasses[i].cid);
    }

    factory3->release();
    factory2->release();
}

// The suite has already entered the module once. Two more entries and two exits leave that first
// entry in force, so the factory can still be released in TearDown and the suite's own ModuleExit
// keeps its partner.
TEST_F (Vst3Factory, EntryAndExitMayBeCalledTwice)
{
    auto* entry = symbol<EntryFunction> (vst3Module(), "ModuleEntry");
    auto* exit = symbol<ExitFunction> (vst3Module(), "ModuleExit");
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (exit, nullptr);

    EXPECT_TRUE (entry (vst3Module()));
    EXPECT_TRUE (entry (vst3Module()));
    EXPECT_TRUE (exit());
    EXPECT_TRUE (exit());
}

TEST_F (Vst3Factory, ControllerListsOneNamedProgram)
{
    // Hosts read the program list from the controller once it is connected to its component;
    // Steinberg's validator rejects a program without a name.
    const auto componentId = expectedClasses[0].cid;
    const auto controllerId = expectedClasses[1].cid;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    // The class id is passed as 16 raw bytes, not as text: it has no terminating zero and may
    // contain any byte value.
    ASSERT_EQ (factory->createInstance (reinterpret_cast<const char*> (componentId.data()), Vst::IComponent_iid,
                                        reinterpret_cast<void**> (&component)),
               kResultOk);
    ASSERT_EQ (factory->createInstance (reinterpret_cast<const char*> (controllerId.data()), Vst::IEditController_iid,
                                        reinterpret_cast<void**> (&controller)),
               kResultOk);
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);

    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint)), kResultOk);
    ASSERT_EQ (controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint)), kResultOk);
    // Each call tells only one side about its peer, so the link needs both directions. It is made
    // after both objects are initialized and before the program list is read.
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (controller->queryInterface (Vst::IUnitInfo_iid, reinterpret_cast<void**> (&units)), kResultOk);
    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (list.programCount, 1);
    Vst::String128 name {};
    // Programs are looked up by the list's own id, which need not equal its index 0.
    ASSERT_EQ (units->getProgramName (list.id, 0, name), kResultOk);
    EXPECT_EQ (identity::narrow (name), "Default");

    // Teardown runs backwards: the connection is undone while both points are still held, then the
    // objects are terminated, and their last references go at the end.
    units->release();
    controllerPoint->disconnect (componentPoint);
    componentPoint->disconnect (controllerPoint);
    controllerPoint->release();
    componentPoint->release();
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
}
