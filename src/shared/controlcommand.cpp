/*
 * Stores and reads, on Qt objects, the command a control runs together with its tool tip. Every
 * public routine first passes the control through hintHolder, so a menu and its menu action share
 * one command and one tip. A command lives in an action's data or, on any other object, in the
 * dynamic property controlCommand. ControlHint rebuilds the "tooltip|command" form that
 * SetControlHint splits, and TranslateControlHint uses whether a command is set to decide how much
 * of a translated hint it replaces.
 */
#include "shared/controlcommand.h"

#include "shared/textcodec.h"

#include <QAction>
#include <QMenu>
#include <QVariant>
#include <QWidget>

namespace {

// Until this property is set, QObject::property returns an invalid QVariant, which is how
// commandOf reports "no command".
constexpr const char *CommandProperty = "controlCommand";

QObject *hintHolder(QObject *control)
{
    if (auto *menu = qobject_cast<QMenu *>(control))
        return menu->menuAction();
    return control;
}

const QObject *hintHolder(const QObject *control)
{
    return hintHolder(const_cast<QObject *>(control));
}

QVariant commandOf(const QObject *control)
{
    if (const auto *action = qobject_cast<const QAction *>(control))
        return action->data();
    return control->property(CommandProperty);
}

void setCommand(QObject *control, const QString &command)
{
    if (auto *action = qobject_cast<QAction *>(control))
        action->setData(command);
    else
        control->setProperty(CommandProperty, command);
}

QString toolTipOf(const QObject *control)
{
    if (const auto *action = qobject_cast<const QAction *>(control)) {
        // The status tip is read first because setToolTip writes the same text to both tips.
        if (!action->statusTip().isEmpty())
            return action->statusTip();
        // Without a tool tip of its own an action reports its text as one: that is no tool tip.
        QAction probe;
        // A fresh action with the same text shows the tool tip that Qt derives from the text
        // alone, so an equal tool tip was never set explicitly.
        probe.setText(action->text());
        return action->toolTip() == probe.toolTip() ? QString() : action->toolTip();
    }
    if (const auto *widget = qobject_cast<const QWidget *>(control))
        return widget->toolTip();
    return {};
}

void setToolTip(QObject *control, const QString &tip)
{
    if (auto *action = qobject_cast<QAction *>(control)) {
        action->setToolTip(tip);
        action->setStatusTip(tip);
    } else if (auto *widget = qobject_cast<QWidget *>(control)) {
        widget->setToolTip(tip);
    }
}

} // namespace

void SetControlHint(QObject *control, const std::string &hint)
{
    control = hintHolder(control);
    if (!control)
        return;
    const size_t bar = hint.find('|');
    setToolTip(control, bar == std::string::npos ? QString() : toQ(hint.substr(0, bar)));
    // Example: "Join a channel|/join" gives the tip "Join a channel" and the command "/join";
    // "/join" alone clears the tip and sets the command "/join".
    setCommand(control, toQ(bar == std::string::npos ? hint : hint.substr(bar + 1)));
}

void SetControlCommand(QObject *control, const std::string &command)
{
    control = hintHolder(control);
    if (control)
        setCommand(control, toQ(command));
}

std::string ControlCommand(const QObject *control)
{
    control = hintHolder(control);
    return control ? fromQ(commandOf(control).toString()) : std::string();
}

std::string ControlHint(const QObject *control)
{
    control = hintHolder(control);
    if (!control)
        return {};
    const QVariant command = commandOf(control);
    const QString tip = toolTipOf(control);
    // An unset command gives back the bare tip with no "|"; a command that is set but empty still
    // gives "tip|".
    return fromQ(command.isValid() ? tip + QLatin1Char('|') + command.toString() : tip);
}

void TranslateControlHint(QObject *control, const std::string &hint)
{
    control = hintHolder(control);
    if (!control)
        return;
    // With a command, "tip|cmd" replaces both through SetControlHint; otherwise the whole text,
    // any "|" included, becomes the tip and the command stays.
    if (commandOf(control).isValid() && hint.find('|') != std::string::npos)
        SetControlHint(control, hint);
    else
        setToolTip(control, toQ(hint));
}
