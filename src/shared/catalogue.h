#pragma once
// The settings catalogue: every key of "tovachat.ini" that the program reads, with its section,
// type, default, the options page that edits it and the control that shows it there. The readers
// take their defaults from here, and the options dialog builds, loads and stores its pages from it,
// so a key has one default wherever it is read.
#include "shared/palette.h"

#include <string>
#include <vector>

class SettingsStore;

enum class SettingType {
    String,    // "<" + text + ">"; absent reads as ""
    CommaList, // a string holding the comma text of a list
    Boolean,   // "0" or "1"
    Integer,   // decimal text
    Color,     // "$" + hexadecimal, key "Color" + name; absent falls back to [Default], then black
    Font,      // "<" + comma text of face, size, character set, style + ">"
};

enum class SettingControl {
    None,     // no control in the options dialog
    Edit,     // a one-line text edit
    Password, // a text edit that shows "*" for each character
    Port,     // a text edit holding a port number, or nothing
    Check,    // a check box
    Number,   // a text edit holding a whole number within [Minimum, Maximum]
    Lines,    // a multi-line list: one item of the comma list per line
    Choice,   // radio buttons, one per entry of Choices (the first is the fallback)
    Switch,   // a Boolean shown as two radio buttons: Choices[0] true, Choices[1] false
    Folder,   // a folder edit with a browse button
    Server,   // the server combo box fed from the server catalogue
    FontRow,  // a face list and a size
    Colour,   // an element of the colour editor
};

struct SettingChoice
{
    std::string Value; // as stored
    std::string Label; // the radio button's text
};

struct SettingSpec
{
    std::string Section; // "Global", or "" for a key of the profile's section
    std::string Key;     // as the options dialog writes it (colours: "Color" + name)
    SettingType Type = SettingType::String;
    std::string Default; // what readers use for an absent key: "0"/"1", decimal, "" or a stored form
    int Page = 0;        // options page; 0 when no page edits it
    SettingControl Control = SettingControl::None;
    std::string Label;   // the control's text; the element name for colours
    int Minimum = 0, Maximum = 0; // numbers and ports
    // The value the dialog shows for an absent key, when it differs from Default.
    std::string DialogDefault;
    std::vector<SettingChoice> Choices;

    bool IsGlobal() const { return !Section.empty(); }
    // What the options dialog shows when the key is absent.
    const std::string &ShownDefault() const { return DialogDefault.empty() ? Default : DialogDefault; }
};

// Every key, page by page in the order the options pages show them, then the keys without a page.
const std::vector<SettingSpec> &SettingsCatalogue();
// The entry of a key (ignoring case); nullptr when the catalogue has no such key.
const SettingSpec *FindSetting(const std::string &key);
// The default of a Boolean or integer key. A key that is not in the catalogue, or of another
// type, gives false and 0: asking for one is a mistake that the catalogue's tests find.
bool DefaultBool(const std::string &key);
int DefaultInteger(const std::string &key);
// A number as the program may use it: brought into the range that the options dialog allows for
// the key (unchanged for a key without one). The file may hold any number, written by hand or by
// another program, and the readers multiply some of them.
int BoundedInteger(const std::string &key, int value);
// An integer key of a section: its default when absent or not a number, else BoundedInteger.
// Every read of a catalogue integer goes through here.
int ReadIntegerSetting(const SettingsStore &store, const std::string &section, const std::string &key);

// The pages of the options dialog.
struct OptionsPage
{
    int Number;
    std::string Title;
};
const std::vector<OptionsPage> &OptionsPages();
// The title of a page, "" for a number no page carries.
std::string OptionsPageTitle(int number);

// The nodes of the profile tree: index order, level (0 or 1) and page.
struct OptionsTreeNode
{
    int Level;
    std::string Text;
    int Page;
};
const std::vector<OptionsTreeNode> &OptionsTree();

// The 40 rows of the colour lists, in row order.
struct NamedColour
{
    std::string Name;  // the colour's name in the program's code ("clBtnFace")
    TColor Value;
    std::string Label; // what the colour lists show ("Button face")
};
const std::vector<NamedColour> &ColourRows();
// The row that shows a stored colour: the last row of that value (so $808080 is "clGray" and
// $C0C0C0 "clSilver"); -1 when no row has it.
int ColourRow(TColor colour);

// The colour elements of the colour editor ("Chat: Actions" ...), sorted, and the colour name of
// one ("Actions"): the text after ":", trimmed.
std::vector<std::string> ColourElements();
std::string ColourElementName(const std::string &element);

// A port number as stored in "PortName" and "FWPort": empty, or a whole number from 1 to 65535.
bool IsPortText(const std::string &text);
