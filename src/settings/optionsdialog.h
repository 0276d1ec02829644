#pragma once
// The options dialog: a category tree on the left and the option pages on the right. It edits one
// profile (its section and the three companion sections) and the program-wide [Global] keys, or,
// opened for "Default", only the [Global] keys. Every control is built, loaded and stored from the
// settings catalogue. The dialog works on a private copy of the sections: "OK" writes what changed,
// "Cancel", Escape and the close box leave the settings file as it was.
#include "settings/sectionedit.h"
#include "shared/palette.h"

#include <QDialog>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class ProfileSettings;
class TServerWindows;
struct SettingSpec;

class Toptions : public QDialog
{
    Q_OBJECT

public:
    Toptions(ProfileSettings &profile, TServerWindows &windows, QWidget *parent = nullptr);
    ~Toptions() override;

    // Fills every control from section (a profile, or "Default" for the global options) and from
    // [Global]; sets the caption and the visible tree. Called once, before the dialog is shown.
    void LoadSettings(const std::string &section);
    // Shows the page of that number (no page for a number that no page carries) and selects its
    // node in the visible tree. The global options show page 12 for any number.
    void ShowPage(int page);
    // The number of the page shown, 0 when none is.
    int CurrentPage() const;

    std::string Section;                  // as passed to LoadSettings
    std::vector<std::string> ServerList;  // per row of the server combo box: "" or host + ":" + port
    std::array<TColor, 40> Colors{};      // the values of the colour lists' rows

    // The working copy that the dialog reads and writes until "OK".
    SettingsStore &EditCopy() { return m_edit->copy(); }

    // The control of a catalogue key (the check box, edit, combo box...; a font's face list, and
    // its size as key + "Size"); nullptr when none.
    QWidget *Control(const std::string &key) const;
    // The radio button of a value of a radio group ("FWType", "SOCKS5").
    QAbstractButton *ChoiceButton(const std::string &key, const std::string &value) const;

    // The category tree of a profile's options, and the one of the global options alone.
    QTreeWidget *ProfileTree = nullptr, *GlobalTree = nullptr;
    QStackedWidget *Pages = nullptr;
    QPushButton *OkButton = nullptr, *CancelButton = nullptr;
    QComboBox *ServerCombo = nullptr;
    QComboBox *ElementCombo = nullptr;       // the colour elements
    QComboBox *ElementColourCombo = nullptr; // the colour of the chosen element
    QComboBox *StyleColourCombo = nullptr;   // the colour of the chosen nick-list style

    // Auto-op editor (page 14).
    QListWidget *AutoOpChannels = nullptr;
    QPlainTextEdit *AutoOpMasks = nullptr;
    QPushButton *AutoOpAddButton = nullptr, *AutoOpUpdateButton = nullptr, *AutoOpDeleteButton = nullptr;
    // Ignore editor (page 15).
    QListWidget *IgnoreMasks = nullptr;
    std::array<QCheckBox *, 5> IgnoreKinds{}; // QUERY, CHANNEL, CTCP, INVITE, NOTICE
    QPushButton *IgnoreAddButton = nullptr, *IgnoreUpdateButton = nullptr, *IgnoreDeleteButton = nullptr;
    // Nick-list style editor (page 4).
    QListWidget *StyleList = nullptr;
    std::array<QCheckBox *, 4> StyleBoxes{}; // Bold, Italic, Underline, Strikeout
    QPushButton *StyleAddButton = nullptr, *StyleUpdateButton = nullptr, *StyleDeleteButton = nullptr;

    // The handlers, as the controls call them.
    void ShowTreeNodePage(QTreeWidgetItem *item);
    // A server chosen from the list gives the port its own.
    void ServerChosen(int row);
    void ShowElementColour();
    void StoreElementColour();
    void BrowseFolder(const std::string &key);
    // A row chosen in a list editor shows its entry in the fields beside the list.
    void ShowAutoOpEntry();
    void ShowIgnoreEntry();
    void ShowStyleEntry();
    void AddAutoOpChannel();
    void UpdateAutoOpMasks();
    void DeleteAutoOpChannel();
    void AddIgnoreMask();
    void UpdateIgnoreKinds();
    void DeleteIgnoreMask();
    void AddStyle();
    void UpdateStyle();
    void DeleteStyle();

    static constexpr const char *IgnoreKindWords[5] = {"QUERY", "CHANNEL", "CTCP", "INVITE", "NOTICE"};

protected:
    // "OK" stores; every other way out stores nothing.
    void done(int result) override;

private:
    struct FontRow
    {
        QComboBox *face = nullptr;
        QLineEdit *size = nullptr;
    };

    ProfileSettings &m_profile;
    TServerWindows &m_windows; // the prompts; the chat windows show the settings stored by "OK"
    std::unique_ptr<SectionEdit> m_edit;
    std::map<std::string, QWidget *> m_controls;          // by upper-case key
    std::map<std::string, QAbstractButton *> m_choices;   // by upper-case key + "=" + value
    std::map<std::string, FontRow> m_fonts;               // by upper-case key
    std::map<int, int> m_pageIndex;                       // page number -> index in Pages
    std::map<int, QLabel *> m_pageTitles;

    void BuildPages();
    QWidget *BuildPage(int number);
    void AddControl(QWidget *page, class QFormLayout *form, const SettingSpec &spec);
    QWidget *BuildStyleEditor(QWidget *parent);
    QWidget *BuildAutoOpPage(QWidget *parent);
    QWidget *BuildIgnorePage(QWidget *parent);
    QWidget *BuildFontsAndColours(QWidget *parent);
    QComboBox *NewColourList(QWidget *parent, const char *name);
    void FillTrees();
    void LoadControl(const SettingSpec &spec);
    void LoadLists();
    // Writes the controls into the working copy; returns the fields refused, one line each.
    std::vector<std::string> StoreControls();
    void StoreSettings();
    bool PageReachable(int page) const;
    // Asks for the text of a new list entry; false when cancelled or refused (empty).
    bool AskNewEntry(std::string &text);
    // "Add" and "Delete" of the auto-op and ignore editors, on section Section + suffix.
    void AddEntry(QListWidget *list, const std::string &suffix);
    void DeleteEntry(QListWidget *list, const std::string &suffix);
    // Gives a style row the look that its entry gives the nick list.
    void DrawStyleRow(QListWidgetItem *item);
};
