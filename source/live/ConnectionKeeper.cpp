/*
 * Keeps JACK connections alive across ports that vanish and return, while respecting those removed
 * on purpose. Each reconcile call compares the live connections with those of the previous pass. A
 * lost one is held in doubt: if its other end is gone it stays wanted and is remade once that port
 * is back, but if both ends remain for settleTime it is forgotten.
 */
#include "live/ConnectionKeeper.h"

#include <cerrno>
#include <iterator>

namespace
{
std::set<ConnectionKeeper::Connection> actualConnections (const JackClient& client)
{
    std::set<ConnectionKeeper::Connection> actual;
    for (const auto& name : JackClient::portNames())
        if (auto* port = client.port (name))
            if (const char** others = jack_port_get_all_connections (client.handle(), port))
            {
                for (const char** other = others; *other != nullptr; ++other)
                    actual.insert ({ name, juce::String::fromUTF8 (*other) });
                // JACK hands over the array, so it must be released here with its own function.
                jack_free (others);
            }
    return actual;
}

bool otherEndExists (const JackClient& client, const ConnectionKeeper::Connection& connection)
{
    return jack_port_by_name (client.handle(), connection.second.toRawUTF8()) != nullptr;
}

bool connect (const JackClient& client, const ConnectionKeeper::Connection& connection)
{
    auto* ours = client.port (connection.first);
    if (ours == nullptr || ! otherEndExists (client, connection))
        return false;

    const auto* ourName = jack_port_name (ours);
    const auto* other = connection.second.toRawUTF8();
    const bool isInput = (jack_port_flags (ours) & JackPortIsInput) != 0;
    // JACK wants the source port first, so the order depends on our port's direction.
    const int result = isInput ? jack_connect (client.handle(), other, ourName) : jack_connect (client.handle(), ourName, other);
    return result == 0 || result == EEXIST;
}
} // namespace

int ConnectionKeeper::reconcile (const JackClient& client)
{
    const auto now = Clock::now();
    auto actual = actualConnections (client);
    wanted.insert (actual.begin(), actual.end());

    for (const auto& connection : seen)
        if (actual.count (connection) == 0)
            inDoubt.emplace (connection, now);

    for (auto doubt = inDoubt.begin(); doubt != inDoubt.end();)
    {
        // This refers into the map entry, so wanted must be updated before the entry is erased.
        const auto& connection = doubt->first;
        const bool settled = actual.count (connection) != 0 || ! otherEndExists (client, connection);
        const bool removedByPatchbay = ! settled && now - doubt->second >= settleTime;
        if (removedByPatchbay)
            wanted.erase (connection);
        doubt = settled || removedByPatchbay ? inDoubt.erase (doubt) : std::next (doubt);
    }

    // Connections in doubt are skipped, or a deliberate removal would be undone before it could be
    // recognised.
    for (const auto& connection : wanted)
        if (actual.count (connection) == 0 && inDoubt.count (connection) == 0 && connect (client, connection))
            actual.insert (connection);

    // Includes those just made, so their loss is noticed on the next pass.
    seen = actual;
    return static_cast<int> (actual.size());
}
