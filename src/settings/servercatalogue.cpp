/*
 * Splits a catalogue entry into host and port, and turns the catalogue file into list rows where
 * each network is a header row followed by its servers.
 */
#include "settings/servercatalogue.h"

#include "shared/commirc.h"
#include "shared/settingsstore.h"

std::string ServerRow::Host() const
{
    std::string rest = Entry;
    return CutToken(rest, ':');
}

std::string ServerRow::Port() const
{
    std::string rest = Entry;
    CutToken(rest, ':');
    return rest;
}

std::vector<ServerRow> ReadServerCatalogue(const std::string &path)
{
    // Read only: the store writes nothing unless it is changed.
    const SettingsStore catalogue(path);
    std::vector<ServerRow> rows;
    for (const std::string &network : catalogue.ReadSections()) {
        // A header row has an empty Entry, which is what IsHeader tests.
        rows.push_back({"---------- " + network + " " + std::string(80, '-'), {}});
        for (const std::string &host : catalogue.ReadSection(network)) {
            std::string value = catalogue.ReadString(network, host);
            // For key "host1" with value "7000:Main", port becomes "7000" and value "Main", giving
            // Text "Net, Main" and Entry "host1:7000".
            const std::string port = CutToken(value, ':');
            rows.push_back({network + ", " + value, host + ":" + port});
        }
    }
    return rows;
}
