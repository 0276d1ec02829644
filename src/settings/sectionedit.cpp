/*
 * Takes a snapshot of the edited sections' keys and values, mirrors them and the read-only
 * sections into a fileless copy, and later compares the copy against the snapshot so only
 * differences reach the real store. Sections and keys are matched upper-cased, so a name listed
 * twice in another case is taken once.
 */
#include "settings/sectionedit.h"

#include "shared/commirc.h"

SectionEdit::SectionEdit(const SettingsStore &store, const std::vector<std::string> &sections,
                         const std::vector<std::string> &readOnly)
{
    for (const std::string &section : sections) {
        // A section already listed under another case is skipped, so it is snapshotted once and
        // applied once.
        if (m_original.count(UpperCase(section)))
            continue;
        m_sections.push_back(section);
        auto &keys = m_original[UpperCase(section)];
        for (const std::string &key : store.ReadSection(section)) {
            const std::string value = store.ReadString(section, key);
            keys[UpperCase(key)] = {key, value};
            m_copy.WriteString(section, key, value);
        }
    }
    for (const std::string &section : readOnly) {
        // A read-only section that is also listed as edited was already copied and stays editable.
        if (m_original.count(UpperCase(section)))
            continue;
        for (const std::string &key : store.ReadSection(section))
            m_copy.WriteString(section, key, store.ReadString(section, key));
    }
}

bool SectionEdit::Apply(SettingsStore &store) const
{
    bool wrote = false;
    for (const std::string &section : m_sections) {
        const auto &original = m_original.at(UpperCase(section));
        std::map<std::string, bool> kept;
        for (const std::string &key : m_copy.ReadSection(section)) {
            const std::string value = m_copy.ReadString(section, key);
            kept[UpperCase(key)] = true;
            const auto it = original.find(UpperCase(key));
            // An unchanged key is not written, so a value something else stored meanwhile is kept.
            if (it != original.end() && it->second.second == value)
                continue;
            // The write comes before the "||" so it is never short-circuited once wrote is true.
            wrote = store.WriteString(section, key, value) || wrote;
        }
        // A key in the snapshot but gone from the copy is deleted under its spelling as read:
        // snapshot COLOR=("Color","red") with no Color in the copy gives DeleteKey(section,
        // "Color").
        for (const auto &[upper, entry] : original)
            if (!kept.count(upper))
                wrote = store.DeleteKey(section, entry.first) || wrote;
    }
    return wrote;
}
