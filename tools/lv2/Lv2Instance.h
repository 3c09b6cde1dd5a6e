/*
 * Hosts one LV2 plug-in without a worker thread: the constructor builds the features, instantiates
 * the plug-in, connects its ports to buffers the Instance owns and activates it. Callers then set
 * controls or queue property messages and call run, which copies the input, writes the atom input,
 * runs the plug-in and lastly does its scheduled work. The UridMap, the world and the plug-in are
 * held by reference or pointer and must outlive the Instance. When ok is false, run and
 * restoreFile must not be called.
 */
#pragma once

// A small LV2 host on lilv: what the side-by-side benchmark and lv2-render share.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace lv2host
{
/** URIs to numbers, as every LV2 host keeps them. */
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        // Numbers start at 1 because LV2 reserves 0 for "no URID". The first URI gets 1 and goes
        // to names[0], which is where unmap looks. For a URI already known, emplace changes
        // nothing and the old number is returned.
        auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        if (added)
            names.push_back (uri);
        return it->second;
    }

    // Zero and numbers that were not handed out give null.
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= names.size() ? names[id - 1].c_str() : nullptr; }

    // Both C callbacks receive the address of this object as their handle, so a UridMap must stay
    // where it is once a plug-in has been given its features.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;
};

/** One plug-in instance with every port connected, a synchronous worker, and patch:Set messages
    on its control input. */
class Instance
{
public:
    static constexpr int maxBlockLength = 8192; ///< the audio buffers' length
    static constexpr size_t atomCapacity = 16384;

    /** Told, as a host running at that period tells it, that blocks hold at most `block` samples. */
    Instance (LilvWorld* world, const LilvPlugin* plugin, double rate, int block, UridMap& urids)
        : urids (urids), rate (rate), world (world), plugin (plugin)
    {
        minBlock = 1;
        maxBlock = block;
        // The entries hold the addresses of members, not their values, so the members must be
        // filled in before the plug-in is instantiated. rateOption is set just after this list and
        // still in time. The nominal length is given as the maximum, and the entry of zeros ends
        // the list.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float), &rateOption },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        rateOption = static_cast<float> (rate);
        schedule = { this, [] (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
                        auto* self = static_cast<Instance*> (h);
                        // The plug-in's data need only be valid during this call, so it is copied.
                        // The work waits in pendingWork until runWorker takes it.
                        self->pendingWork.emplace_back (static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + size);
                        return LV2_WORKER_SUCCESS;
                    } };
        featureList = { { LV2_URID__map, &urids.mapFeature },
                        { LV2_URID__unmap, &urids.unmapFeature },
                        { LV2_OPTIONS__options, options.data() },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
                        { LV2_WORKER__schedule, &schedule } };
        // featureList has its final size by now, so the addresses taken here stay valid; adding an
        // entry later could move them. LV2 expects the array to end with a null pointer.
        for (auto& f : featureList)
            features.push_back (&f);
        features.push_back (nullptr);

        // Maps the atom types once, so that writing an empty sequence in each block needs no
        // lookups.
        lv2_atom_forge_init (&forge, &urids.mapFeature);
        instance = lilv_plugin_instantiate (plugin, rate, features.data());
        // The destructor and ok both test this pointer. After a failure no port is connected and
        // the audio counts stay 0.
        if (instance == nullptr)
            return;
        // Null when the plug-in offers no worker interface, which makes runWorker return at once.
        worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

        // The ports are connected before activation, so the plug-in has its buffers by the time it
        // is activated or run.
        connectPorts (world, plugin);
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool ok() const { return instance != nullptr; }
    int audioInputs() const { return static_cast<int> (inputs.size()); }
    int audioOutputs() const { return static_cast<int> (outputs.size()); }

    // Changes the float that the port points at, so the plug-in sees it on the next run. An
    // unknown symbol is ignored.
    void setControl (const char* symbol, float value)
    {
        const auto it = controlIndex.find (symbol);
        if (it != controlIndex.end())
            controls[it->second] = value;
    }

    /** Queues a patch:Set of one property for the next run. */
    void queueSet (const char* property, float number) { queued.push_back ({ property, number, {} }); }
    // forgeMessages takes an empty path to mean a number, so the path given here must not be
    // empty.
    void queueSet (const char* property, const std::string& path) { queued.push_back ({ property, 0.0f, path }); }

    /** Restores a state that holds one file property, as a host loads a preset or a session;
        the plug-in's work arrives with the next block. */
    void restoreFile (const char* property, const std::string& path)
    {
        const std::string turtle = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                   "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                   "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                   "<urn:lv2-side-by-side:state> a pset:Preset ;\n"
                                   "  lv2:appliesTo <"
                                   + std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin)))
                                   + "> ;\n"
                                     "  state:state [ <"
                                   + property + "> <file://" + path + "> ] .\n";
        // Text that cannot be parsed gives null, and the plug-in then keeps its present state.
        LilvState* state = lilv_state_new_from_string (world, &urids.mapFeature, turtle.c_str());
        if (state == nullptr)
            return;
        // The features are passed again so that the plug-in can map URIs and schedule work while
        // restoring; that work joins pendingWork.
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
        lilv_state_free (state);
    }

    /** Runs one block of n samples from the given input; the output lands in output(0...). */
    void run (const float* input, int n)
    {
        // Every audio input gets the same signal. n must not exceed maxBlockLength, the size of
        // the buffers, nor the block length announced to the plug-in.
        for (auto& in : inputs)
            std::memcpy (in.data(), input, static_cast<size_t> (n) * sizeof (float));
        forgeMessages();
        if (atomOutput != nullptr)
        {
            // The size tells the plug-in how much room follows the atom header, here 16384 - 8 =
            // 16376 bytes. The plug-in replaces it with the size it wrote, so it is set again
            // before each run.
            atomOutput->atom.type = 0;
            atomOutput->atom.size = atomCapacity - sizeof (LV2_Atom);
        }
        lilv_instance_run (instance, static_cast<uint32_t> (n));
        runWorker();
    }

    // The pointer refers to the port's own buffer, so the next run overwrites what it shows.
    // channel must be from 0 to audioOutputs() - 1.
    const float* output (int channel) const { return outputs[static_cast<size_t> (channel)].data(); }

private:
    struct Message
    {
        std::string property;
        float number;
        std::string path;
    };

    void connectPorts (LilvWorld* world, const LilvPlugin* plugin)
    {
        LilvNode* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* atomPort = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputPort = lilv_new_uri (world, LV2_CORE__InputPort);

        const auto count = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (count), minimum (count), maximum (count);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());
        // Sized once for all ports, because the plug-in keeps pointers to the elements.
        controls.assign (count, 0.0f);
        // Reserved up front: ports keep pointers into these.
        inputs.reserve (count);
        outputs.reserve (count);
        atoms.reserve (count);

        for (uint32_t i = 0; i < count; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, inputPort);
            if (lilv_port_is_a (plugin, port, audio))
            {
                auto& buffers = isInput ? inputs : outputs;
                buffers.emplace_back (maxBlockLength, 0.0f);
                lilv_instance_connect_port (instance, i, buffers.back().data());
            }
            else if (lilv_port_is_a (plugin, port, control))
            {
                // lilv reports a missing default as NaN, which is replaced by 0 so that it does
                // not reach the plug-in.
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                controlIndex[lilv_node_as_string (lilv_port_get_symbol (plugin, port))] = i;
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atomPort))
            {
                // 16384 bytes make 2048 zeroed elements of eight bytes.
                atoms.emplace_back (atomCapacity / sizeof (uint64_t), 0);
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms.back().data());
                if (isInput)
                    atomInput = sequence;
                else
                    atomOutput = sequence;
                lilv_instance_connect_port (instance, i, sequence);
            }
            else
            {
                lilv_instance_connect_port (instance, i, nullptr);
            }
        }

        lilv_node_free (audio);
        lilv_node_free (control);
        lilv_node_free (atomPort);
        lilv_node_free (inputPort);
    }

    // Nothing is mapped per block: an empty sequence is written directly, as a host's is.
    void forgeMessages()
    {
        if (atomInput == nullptr)
            return;
        // The buffer may still hold the messages of the previous block. Writing an empty sequence
        // keeps the plug-in from receiving them twice; its size counts the body's unit and padding
        // but no events.
        if (queued.empty())
        {
            atomInput->atom.type = forge.Sequence;
            atomInput->atom.size = sizeof (LV2_Atom_Sequence_Body);
            atomInput->body.unit = 0;
            atomInput->body.pad = 0;
            return;
        }
        // Points the forge back to the start of the port's buffer, so the new sequence replaces
        // the old contents.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomInput), atomCapacity);
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        for (const auto& message : queued)
        {
            LV2_Atom_Forge_Frame objectFrame;
            // Each event begins with its time; frame 0 puts it at the start of the block, and the
            // queue's order is kept.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (message.property.c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            if (message.path.empty())
                lv2_atom_forge_float (&forge, message.number);
            else
                lv2_atom_forge_path (&forge, message.path.c_str(), static_cast<uint32_t> (message.path.size() + 1));
            // Each frame must be popped before its enclosing one, since the forge adds what is
            // written to the sizes of the open frames.
            lv2_atom_forge_pop (&forge, &objectFrame);
        }
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        // Each message is sent in one block only.
        queued.clear();
    }

    // The work runs at once, on this thread; its answers reach the plug-in after the block,
    // as a host's worker thread would deliver them.
    void runWorker()
    {
        if (worker == nullptr)
            return;
        auto* handle = lilv_instance_get_handle (instance);
        while (! pendingWork.empty())
        {
            // Taken off the queue before the call, so the entry being worked on is no longer in
            // pendingWork if the plug-in schedules more.
            const auto work = std::move (pendingWork.front());
            pendingWork.pop_front();
            worker->work (
                handle, [] (LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
                    auto* self = static_cast<Instance*> (h);
                    // Copied for the same reason as the scheduled data, and held back until the
                    // whole queue has been worked through.
                    self->responses.emplace_back (static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + size);
                    return LV2_WORKER_SUCCESS;
                },
                this, static_cast<uint32_t> (work.size()), work.data());
        }
        // Work that a response schedules stays in pendingWork until the next run, because the loop
        // above has already ended.
        for (const auto& response : responses)
            worker->work_response (handle, static_cast<uint32_t> (response.size()), response.data());
        responses.clear();
        // end_run is optional in the worker interface, so a null pointer is allowed; it is called
        // once per run, after the responses.
        if (worker->end_run != nullptr)
            worker->end_run (handle);
    }

    UridMap& urids;
    double rate;
    LilvWorld* world;
    const LilvPlugin* plugin;
    // The options list points at these two and at rateOption, so an Instance must not be copied or
    // moved.
    int32_t minBlock = 1, maxBlock = maxBlockLength;
    float rateOption = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Worker_Schedule schedule {};
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<std::vector<uint64_t>> atoms; // 64-bit aligned, as atoms must be
    // Indexed by port number, so the slots of ports that are not controls stay unused.
    std::vector<float> controls;
    std::map<std::string, uint32_t> controlIndex;
    LV2_Atom_Forge forge {};
    LV2_Atom_Sequence* atomInput = nullptr;
    LV2_Atom_Sequence* atomOutput = nullptr;
    std::vector<Message> queued;
    std::deque<std::vector<uint8_t>> pendingWork, responses;
};
} // namespace lv2host
