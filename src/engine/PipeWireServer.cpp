/*
 * Asks a running PipeWire server, through its library loaded at run time, for the channel count of
 * its default audio source and its clock rate. askPipeWire connects a loop, context and core, and
 * listens on the registry: onGlobal records nodes, counts output ports per node and binds the
 * "default" and "settings" metadata objects, whose properties onMetadataProperty reads. All
 * callbacks write into one Query and are dispatched only inside roundTrip's pw_loop_iterate, on
 * the calling thread. Two sync round trips bring first the globals, then the metadata; teardown
 * then runs in reverse order whether or not the server answered.
 */
#include "engine/PipeWireServer.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

#include <pipewire/pipewire.h>
#include <pipewire/extensions/metadata.h>

#include <dlfcn.h>

namespace vn
{
namespace
{
    /** PipeWire's library, opened when first asked: a machine without
        PipeWire runs the program all the same (its ALSA plug-in is then
        not there either). */
    struct Library
    {
        Library()
        {
            handle = ::dlopen ("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
                return;
            // Casts dlsym's result to the member's own pointer type and reports whether the symbol
            // was found.
            const auto get = [this] (auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype (fn)>> (::dlsym (handle, name)); return fn != nullptr; };
            // The && chain stops at the first missing symbol, so ok is true only when all eight
            // resolved; otherwise askPipeWire returns default values.
            ok = get (init, "pw_init") && get (loopNew, "pw_loop_new") && get (loopDestroy, "pw_loop_destroy")
              && get (contextNew, "pw_context_new") && get (contextConnect, "pw_context_connect")
              && get (contextDestroy, "pw_context_destroy") && get (coreDisconnect, "pw_core_disconnect")
              && get (proxyDestroy, "pw_proxy_destroy");
        }

        // A function-local static: the library is opened once, on the first call, and never
        // closed.
        static const Library& get()
        {
            static const Library library;
            return library;
        }

        void* handle = nullptr;
        bool ok = false;
        decltype (&::pw_init) init = nullptr;
        decltype (&::pw_loop_new) loopNew = nullptr;
        decltype (&::pw_loop_destroy) loopDestroy = nullptr;
        decltype (&::pw_context_new) contextNew = nullptr;
        decltype (&::pw_context_connect) contextConnect = nullptr;
        decltype (&::pw_context_destroy) contextDestroy = nullptr;
        decltype (&::pw_core_disconnect) coreDisconnect = nullptr;
        decltype (&::pw_proxy_destroy) proxyDestroy = nullptr;
    };

    struct Node
    {
        std::string name, mediaClass;
        int priority = 0;
    };

    /** One conversation with the server: the globals of its registry, then
        the two metadata objects it keeps the defaults and its clock in. */
    struct Query
    {
        pw_loop* loop = nullptr;
        pw_core* core = nullptr;
        pw_registry* registry = nullptr;
        spa_hook coreListener {}, registryListener {};
        // -1 until roundTrip sends a sync; onDone compares each done event's sequence with it.
        int pending = -1;
        bool synced = false, failed = false;

        // Keyed by global id; a repeated id overwrites the earlier node.
        std::map<uint32_t, Node> nodes;
        // A port whose node.id does not parse as a number is counted for node 0.
        std::map<uint32_t, int> outputPorts;   // per node

        struct Metadata
        {
            Query* query = nullptr;
            pw_proxy* proxy = nullptr;
            spa_hook listener {};
        };
        std::vector<std::unique_ptr<Metadata>> metadata;
        std::string defaultSource;
        // Both stay 0 until the settings metadata reports them.
        int clockRate = 0, forcedRate = 0;
    };

    const char* lookup (const spa_dict* props, const char* key)
    {
        return props != nullptr ? spa_dict_lookup (props, key) : nullptr;
    }

    // Only properties on the core subject count; a property that was deleted arrives without a
    // value and is ignored.
    int onMetadataProperty (void* data, uint32_t subject, const char* key, const char*, const char* value)
    {
        auto& q = *static_cast<Query::Metadata*> (data)->query;
        if (subject != PW_ID_CORE || key == nullptr || value == nullptr)
            return 0;

        const std::string k (key);
        // The value is JSON with a "name" field, which is what node names are compared with.
        if (k == "default.audio.source")
            q.defaultSource = juce::JSON::parse (juce::String::fromUTF8 (value)).getProperty ("name", {}).toString().toStdString();
        else if (k == "clock.rate")
            q.clockRate = juce::String (value).getIntValue();
        else if (k == "clock.force-rate")
            q.forcedRate = juce::String (value).getIntValue();
        return 0;
    }

    const pw_metadata_events metadataEvents { PW_VERSION_METADATA_EVENTS, onMetadataProperty };

    void onGlobal (void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
    {
        auto& q = *static_cast<Query*> (data);
        const std::string t (type != nullptr ? type : "");

        if (t == PW_TYPE_INTERFACE_Node)
        {
            Node node;
            if (const auto* v = lookup (props, PW_KEY_NODE_NAME))
                node.name = v;
            if (const auto* v = lookup (props, PW_KEY_MEDIA_CLASS))
                node.mediaClass = v;
            // A missing or non-numeric priority leaves 0.
            if (const auto* v = lookup (props, PW_KEY_PRIORITY_SESSION))
                node.priority = juce::String (v).getIntValue();
            q.nodes[id] = node;
        }
        else if (t == PW_TYPE_INTERFACE_Port)
        {
            // A source's outputs are its capture ports. (A virtual source,
            // made as a null sink, marks them as monitors: they are what is
            // played into it.)
            const auto* node = lookup (props, PW_KEY_NODE_ID);
            const auto* direction = lookup (props, PW_KEY_PORT_DIRECTION);
            // operator[] starts a node's count at 0, so counting needs no prior entry.
            if (node != nullptr && direction != nullptr && std::string (direction) == "out")
                ++q.outputPorts[(uint32_t) juce::String (node).getIntValue()];
        }
        else if (t == PW_TYPE_INTERFACE_Metadata)
        {
            const auto* name = lookup (props, PW_KEY_METADATA_NAME);
            // The two metadata objects that hold the default source and the clock.
            if (name == nullptr || (std::string (name) != "default" && std::string (name) != "settings"))
                return;

            auto m = std::make_unique<Query::Metadata>();
            m->query = &q;
            m->proxy = static_cast<pw_proxy*> (pw_registry_bind (q.registry, id, type, PW_VERSION_METADATA, 0));
            // When the bind fails, the unique_ptr frees the Metadata and nothing is recorded.
            if (m->proxy == nullptr)
                return;
            pw_metadata_add_listener (reinterpret_cast<pw_metadata*> (m->proxy), &m->listener, &metadataEvents, m.get());
            // The listener points at the Metadata object itself; moving the unique_ptr into the
            // vector leaves that object where it is, so the pointer stays valid.
            q.metadata.push_back (std::move (m));
        }
    }

    const pw_registry_events registryEvents { PW_VERSION_REGISTRY_EVENTS, onGlobal, nullptr };

    void onDone (void* data, uint32_t id, int seq)
    {
        auto& q = *static_cast<Query*> (data);
        // A done event left over from an earlier sync has a different sequence and is ignored.
        if (id == PW_ID_CORE && seq == q.pending)
            q.synced = true;
    }

    void onError (void* data, uint32_t id, int, int, const char*)
    {
        // A core error ends the round trip with false.
        if (id == PW_ID_CORE)
            static_cast<Query*> (data)->failed = true;
    }

    pw_core_events makeCoreEvents()
    {
        // Zero-initialised, so every event other than done and error stays null.
        pw_core_events events {};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = onDone;
        events.error = onError;
        return events;
    }

    const pw_core_events coreEvents = makeCoreEvents();

    /** Everything the server sent before it answers now; false when it did
        not answer before the deadline. */
    bool roundTrip (Query& q, double deadlineMs)
    {
        q.synced = false;
        // Everything the server sent before this sync arrives before its done event.
        q.pending = pw_core_sync (q.core, PW_ID_CORE, 0);
        while (! q.synced && ! q.failed)
        {
            // The deadline is absolute and shared by both round trips: with timeoutMs 500, a first
            // trip of 120 ms leaves 380 ms for the second. Each pw_loop_iterate may run up to 20
            // ms past it.
            if (juce::Time::getMillisecondCounterHiRes() >= deadlineMs)
                return false;
            pw_loop_iterate (q.loop, 20);
        }
        return q.synced;
    }
}

PipeWireDefaults askPipeWire (int timeoutMs)
{
    const auto& pw = Library::get();
    if (! pw.ok)
        return {};

    pw.init (nullptr, nullptr);
    const double deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    Query q;
    PipeWireDefaults result;
    q.loop = pw.loopNew (nullptr);
    // Without a loop nothing was created, so there is nothing to tear down.
    if (q.loop == nullptr)
        return result;

    auto* context = pw.contextNew (q.loop, nullptr, 0);
    if (context != nullptr)
        q.core = pw.contextConnect (context, nullptr, 0);

    if (q.core != nullptr)
    {
        // Paired with pw_loop_leave below, around all iteration of the loop.
        pw_loop_enter (q.loop);
        pw_core_add_listener (q.core, &q.coreListener, &coreEvents, &q);
        q.registry = pw_core_get_registry (q.core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener (q.registry, &q.registryListener, &registryEvents, &q);

        // The globals first, then what the metadata bound meanwhile hold.
        if (roundTrip (q, deadline) && roundTrip (q, deadline))
        {
            const Node* source = nullptr;
            uint32_t sourceId = 0;
            for (auto& [id, node] : q.nodes)
            {
                // rfind at position 0 is a prefix test, so "Audio/Source/Virtual" counts as well.
                const bool isSource = node.mediaClass.rfind ("Audio/Source", 0) == 0 || node.mediaClass == "Audio/Duplex";
                if (! isSource)
                    continue;
                // The default source, else the one the session manager would take.
                if (node.name == q.defaultSource
                    || (q.defaultSource.empty() && (source == nullptr || node.priority > source->priority)))
                {
                    source = &node;
                    sourceId = id;
                    if (node.name == q.defaultSource)
                        break;
                }
            }
            if (source != nullptr && (q.defaultSource.empty() || source->name == q.defaultSource))
                result.sourceChannels = q.outputPorts[sourceId];
            // A forced rate wins over clock.rate; when neither was reported the result is 0.
            result.clockRate = q.forcedRate > 0 ? q.forcedRate : q.clockRate;
        }

        // Listeners are removed before their proxies are destroyed, so no callback can reach q
        // afterwards. Metadata goes first, then the registry, then the core.
        for (auto& m : q.metadata)
        {
            spa_hook_remove (&m->listener);
            pw.proxyDestroy (m->proxy);
        }
        spa_hook_remove (&q.registryListener);
        pw.proxyDestroy (reinterpret_cast<pw_proxy*> (q.registry));
        spa_hook_remove (&q.coreListener);
        pw.coreDisconnect (q.core);
        pw_loop_leave (q.loop);
    }

    // The context is destroyed only after its core has disconnected, and the loop last.
    if (context != nullptr)
        pw.contextDestroy (context);
    pw.loopDestroy (q.loop);
    return result;
}
}
