#pragma once
// The server catalogue "servers.ini" in the data folder, which the profile wizard and the options
// dialog offer servers from: one section per network (file order), one key per server host (file
// order), the value the port, ":" and a description. The program only reads it.
#include <string>
#include <vector>

// One row of a server list built from the catalogue.
struct ServerRow
{
    std::string Text;  // "---------- Net ----..." for a network's header, "Net, description" for a server
    std::string Entry; // "" for a header, host + ":" + port for a server

    bool IsHeader() const { return Entry.empty(); }
    std::string Host() const; // the entry's text before its first ":"
    std::string Port() const; // the entry's text after its first ":"
};

// The rows of the catalogue file at path: each network's header row, then its servers. A missing or
// unreadable file gives no rows.
std::vector<ServerRow> ReadServerCatalogue(const std::string &path);
