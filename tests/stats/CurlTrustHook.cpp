// Lets the tests trust their own certificate authority without any such setting in the
// product: this definition of curl_easy_init takes precedence over libcurl's inside the
// test executable, calls the real one and adds the test CA bundle to the new handle.
#include "StatsTestSupport.h"

#include <curl/curl.h>
#include <dlfcn.h>

namespace statsTest
{
namespace
{
juce::CriticalSection caLock;
juce::String caPath;
} // namespace

void trustCaFile (const juce::File& caFile)
{
    const juce::ScopedLock lock (caLock);
    caPath = caFile == juce::File() ? juce::String() : caFile.getFullPathName();
}
} // namespace statsTest

extern "C" CURL* curl_easy_init()
{
    using Init = CURL* (*) ();
    static const auto realInit = reinterpret_cast<Init> (dlsym (RTLD_NEXT, "curl_easy_init"));

    auto* handle = realInit();

    const juce::ScopedLock lock (statsTest::caLock);

    if (handle != nullptr && statsTest::caPath.isNotEmpty())
        curl_easy_setopt (handle, CURLOPT_CAINFO, statsTest::caPath.toRawUTF8());

    return handle;
}
