#pragma once
// A private working copy of some sections of the settings store, for a dialog that edits them and
// stores only when the user confirms. The copy is a store without a file: every read and write of
// the dialog (the colour editor and the list editors too) goes to it. Apply() writes to the real
// store exactly what changed in the copy since it was taken, so a key that something else wrote
// meanwhile is kept, and nothing at all is written when nothing changed.
#include "shared/settingsstore.h"

#include <map>
#include <string>
#include <vector>

class SectionEdit
{
public:
    // Copies the sections of store (missing ones stay missing). The sections of readOnly are
    // copied too, for reading (the fallback colours of [Default]), and are never applied.
    SectionEdit(const SettingsStore &store, const std::vector<std::string> &sections,
                const std::vector<std::string> &readOnly = {});

    SettingsStore &copy() { return m_copy; }
    const SettingsStore &copy() const { return m_copy; }

    // Writes the changes of the copy to store: changed and new keys are written, keys removed from
    // the copy are deleted. Does not flush. Returns whether anything was written.
    bool Apply(SettingsStore &store) const;

private:
    // Per section (upper case): key (upper case) -> the key as written and its stored text.
    using Snapshot = std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>>;
    std::vector<std::string> m_sections;
    SettingsStore m_copy;
    Snapshot m_original;
};
