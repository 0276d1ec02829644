/*
 * Probes a form's translatable texts by walking its named controls twice: once to collect the keys
 * whose caption, hint or text is set, and once, on a form made after those keys got marked
 * replacements, to find the keys whose text is not the mark. Both passes share ForEachNamedControl
 * and kProperties, so a key is always the visited prefix, a dot and one of the three property
 * names.
 */
#include "support/translationprobe.h"

#include "shared/language.h"
#include "shared/textcodec.h"

#include <QAction>
#include <QWidget>

namespace {

constexpr const char *kProperties[] = {"caption", "hint", "text"};

// Each named control of the form that the translation visits (the form itself first, by its
// class name), with the prefix of its keys.
template <typename Visit> void ForEachNamedControl(QWidget &form, Visit visit)
{
    visit(std::string(form.metaObject()->className()), static_cast<QObject *>(&form));
    for (QObject *child : form.findChildren<QObject *>()) {
        if (!qobject_cast<QWidget *>(child) && !qobject_cast<QAction *>(child))
            continue;
        const QString name = child->objectName();
        // Controls without a name have no key, and names beginning with qt_ are skipped, so only
        // controls the form names itself are visited.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        visit(fromQ(name), child);
    }
}

std::string Marked(const std::string &key)
{
    return "[" + key + "]";
}

} // namespace

std::vector<std::string> TranslatableKeys(QWidget &form)
{
    std::vector<std::string> keys;
    ForEachNamedControl(form, [&](const std::string &prefix, QObject *control) {
        for (const char *property : kProperties) {
            const std::string key = prefix + "." + property;
            // Two controls with the same name give the same key, and it is kept only once.
            if (!TranslatableText(control, property).empty() &&
                std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
        }
    });
    return keys;
}

void WriteMarkedTexts(LanguageFile &file, const std::string &section, const std::vector<std::string> &keys)
{
    for (const std::string &key : keys)
        file.WriteString(section, key, Marked(key));
}

std::vector<std::string> UnmarkedKeys(QWidget &form, const std::vector<std::string> &keys)
{
    std::vector<std::string> unmarked;
    ForEachNamedControl(form, [&](const std::string &prefix, QObject *control) {
        for (const char *property : kProperties) {
            const std::string key = prefix + "." + property;
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                continue;
            const std::string text = TranslatableText(control, property);
            // A hint keeps the command that follows its "|".
            const bool marked = text == Marked(key) || text.rfind(Marked(key) + "|", 0) == 0;
            if (!marked && std::find(unmarked.begin(), unmarked.end(), key) == unmarked.end())
                unmarked.push_back(key);
        }
    });
    return unmarked;
}
