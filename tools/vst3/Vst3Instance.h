// A small VST3 host on the SDK's interface headers alone: opens a module the way hosts do on
// Linux (the binary for this machine's processor under Contents/), makes its processor and
// controller, connects them, and runs blocks of audio with parameter changes.
#pragma once

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <array>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/utsname.h>
#include <vector>

namespace vst3host
{
using namespace Steinberg;

/** The bundle's binary, opened and entered; released and exited in reverse. */
class Module
{
public:
    // Never throws for a module that cannot be used: a failed load or entry leaves the factory
    // null and the reason in `problem`, so callers test pluginFactory() before making an Instance.
    explicit Module (const std::string& bundle)
    {
        utsname machine {};
        uname (&machine);
        // The stem is what stands between the last slash and ".vst3": for "/a/Gain.vst3" the slash
        // is at 2 and the suffix at 7, so 7 - 2 - 1 = 4 characters from index 3 give "Gain".
        // Without a slash, npos + 1 wraps to 0 and the sums still hold. The path must not end in a
        // slash.
        const auto stem = bundle.substr (bundle.find_last_of ('/') + 1, bundle.rfind (".vst3") - bundle.find_last_of ('/') - 1);
        const auto binary = bundle + "/Contents/" + machine.machine + "-linux/" + stem + ".so";
        // RTLD_NOW resolves every function at once, so a missing one fails here with a message
        // from dlerror instead of in the middle of processing.
        handle = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            problem = dlerror();
            return;
        }
        auto* entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto* getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        // ModuleEntry gets the dlopen handle and has to succeed before the factory is asked for.
        // `entered` remembers that, so the destructor calls ModuleExit only after a successful
        // entry.
        entered = entry != nullptr && entry (handle);
        factory = entered && getFactory != nullptr ? getFactory() : nullptr;
        if (factory == nullptr)
            problem = binary + " has no working ModuleEntry and GetPluginFactory";
    }

    // The factory's code lives in the library, so it is released before ModuleExit, and dlclose
    // comes last. For the same reason every Instance must be gone before its Module, which the
    // inner scope in Vst3Render.cpp sees to.
    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (auto* exit = entered ? reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")) : nullptr)
            exit();
        if (handle != nullptr)
            dlclose (handle);
    }

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    // Borrowed: the Module keeps the only reference it releases, so callers must not release this
    // pointer.
    IPluginFactory* pluginFactory() const { return factory; }
    const std::string& error() const { return problem; }

private:
    void* handle = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
    std::string problem;
};

/** The parameter changes of one block: one point per parameter at its first sample. The host
    owns them, so counting references is left out. */
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    // May move the queues in memory, which would leave pointers from getParameterData dangling;
    // call it between blocks, not while the plug-in is processing.
    void add (Vst::ParamID id, Vst::ParamValue normalized) { queues.push_back ({ id, normalized }); }
    void clear() { queues.clear(); }

    tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override { return answer (this, wanted, Vst::IParameterChanges_iid, object); }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)] : nullptr;
    }
    // The list is input to the plug-in only, so a request to add a queue is answered with null.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

private:
    // Shared by the list and its queues. It hands out the object without counting, in keeping with
    // addRef and release, which do nothing.
    template <typename Interface>
    static tresult answer (Interface* self, const TUID wanted, const TUID own, void** object)
    {
        if (FUnknownPrivate::iidEqual (wanted, own) || FUnknownPrivate::iidEqual (wanted, FUnknown_iid))
        {
            *object = self;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    class Queue final : public Vst::IParamValueQueue
    {
    public:
        Queue (Vst::ParamID parameter, Vst::ParamValue normalized) : id (parameter), value (normalized) {}

        tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override { return answer (this, wanted, Vst::IParamValueQueue_iid, object); }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& point) override
        {
            if (index != 0)
                return kInvalidArgument;
            // Offset 0 makes the value hold from the block's first sample.
            offset = 0;
            point = value;
            return kResultOk;
        }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    private:
        Vst::ParamID id;
        Vst::ParamValue value;
    };

    std::vector<Queue> queues;
};

/** The module's audio processor class, stereo in and out, with its controller connected;
    active and processing from construction to destruction. */
class Instance
{
public:
    // Vst3Render.cpp passes this to parse as the largest --block, which keeps the copies in run()
    // within the buffers.
    static constexpr int maxBlockLength = 8192; ///< the audio buffers' length
    static constexpr int channels = 2;

    // Each step runs only if the one before it succeeded, and ok() tells whether the last was
    // reached. Buses and setup come before setActive because VST3 wants them settled while the
    // component is inactive, and setProcessing comes after it.
    Instance (IPluginFactory& factory, double sampleRate, int block) : rate (sampleRate)
    {
        if (! create (factory) || ! connect())
            return;
        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        processor->setBusArrangements (&stereo, 1, &stereo, 1);
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        // `block` is the most samples the plug-in is told to expect in one call, so run() must not
        // be given more; random block sizes stay at or below it.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, block, rate };
        active = processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk;
        processing = active && processor->setProcessing (true) == kResultOk;
        for (auto& buffer : inputs)
            buffer.resize (maxBlockLength);
        for (auto& buffer : outputs)
            buffer.resize (maxBlockLength);
    }

    // Undoes the construction backwards, and copes with one that stopped halfway: the flags and
    // null checks skip what was never reached.
    ~Instance()
    {
        if (processing)
            processor->setProcessing (false);
        if (active)
            component->setActive (false);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            controllerPoint->disconnect (componentPoint);
            componentPoint->disconnect (controllerPoint);
        }
        // Each of these pointers came from queryInterface and holds its own reference, apart from
        // the one on the component or controller itself.
        for (FUnknown* object : { static_cast<FUnknown*> (componentPoint), static_cast<FUnknown*> (controllerPoint), static_cast<FUnknown*> (processor) })
            if (object != nullptr)
                object->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool ok() const { return processing; }

    /** Queues a change for the next block: the parameter whose title is `title`, set to the
        value the plug-in reads from `text`, as when a user types it. */
    bool queueSet (const std::string& title, const std::string& text)
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            // Titles must match exactly, and the first parameter that matches decides; a later one
            // with the same title is not tried.
            if (controller->getParameterInfo (i, info) != kResultOk || narrow (info.title) != title)
                continue;
            Vst::String128 wide {};
            // Stops one short of the 128 characters, so the zero from the initialisation always
            // ends the string: a text of 200 characters is cut to 127.
            for (size_t c = 0; c < text.size() && c + 1 < std::size (wide); ++c)
                wide[c] = static_cast<Vst::TChar> (text[c]);
            Vst::ParamValue normalized = 0.0;
            // The plug-in turns the text into its normalized value, the form in which changes are
            // sent. If it refuses the text, nothing is queued.
            if (controller->getParamValueByString (info.id, wide, normalized) != kResultOk)
                return false;
            changes.add (info.id, normalized);
            return true;
        }
        return false;
    }

    /** Runs one block of n samples, the input on both channels; the output lands in output(0...). */
    void run (const float* input, int n)
    {
        std::array<float*, channels> in {}, out {};
        for (size_t c = 0; c < channels; ++c)
        {
            // The plug-in gets non-const pointers, so each channel has its own copy and the
            // caller's input stays untouched. n must not exceed maxBlockLength.
            std::memcpy (inputs[c].data(), input, static_cast<size_t> (n) * sizeof (float));
            in[c] = inputs[c].data();
            out[c] = outputs[c].data();
        }
        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = outBus.numChannels = channels;
        inBus.channelBuffers32 = in.data();
        outBus.channelBuffers32 = out.data();
        Vst::ProcessContext context {};
        context.sampleRate = rate;
        // Counts every sample run so far, the silent block included: with --block 512 the take
        // starts at position 512.
        context.projectTimeSamples = position;

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = n;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &changes;
        data.processContext = &context;
        processor->process (data);
        // Without this the same changes would be sent again with every later block.
        changes.clear();
        position += n;
    }

    // Valid for the n samples of the last run(); the next one overwrites them.
    const float* output (int channel) const { return outputs[static_cast<size_t> (channel)].data(); }

private:
    // Takes the first audio effect class that yields a component. The component is initialized
    // before it is asked for its processor, and the controller is then made from the class id the
    // component names; without such an id the result is false.
    bool create (IPluginFactory& factory)
    {
        for (int32 i = 0; i < factory.countClasses() && component == nullptr; ++i)
        {
            PClassInfo info {};
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory.createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (nullptr) != kResultOk
            || component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) != kResultOk)
            return false;
        TUID controllerId {};
        return component->getControllerClassId (controllerId) == kResultOk
            && factory.createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller)) == kResultOk
            && controller->initialize (nullptr) == kResultOk;
    }

    // Both halves must offer a connection point, and each is told of the other, so that messages
    // can pass in both directions.
    bool connect()
    {
        if (component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint)) != kResultOk
            || controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint)) != kResultOk)
            return false;
        return componentPoint->connect (controllerPoint) == kResultOk && controllerPoint->connect (componentPoint) == kResultOk;
    }

    // Keeps the low byte of each UTF-16 unit, which is exact for ASCII titles.
    static std::string narrow (const Vst::TChar* text)
    {
        std::string result;
        for (; *text != 0; ++text)
            result += static_cast<char> (*text);
        return result;
    }

    double rate;
    Vst::TSamples position = 0;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    // Set only by steps that succeeded; the destructor reads them to know what to switch off.
    bool active = false, processing = false;
    ParameterChanges changes;
    // Sized once, at the end of a construction that got past connect(), so run() allocates nothing
    // for audio.
    std::array<std::vector<float>, channels> inputs, outputs;
};
} // namespace vst3host
