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
class TMainForm;
struct SettingSpec;

class Toptions : public QDialog
{
    Q_OBJECT

public:
    explicit Toptions(TMainForm &main, QWidget *parent = nullptr);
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

    QTreeWidget *TreeView1 = nullptr, *TreeView2 = nullptr;
    QStackedWidget *PageControl1 = nullptr;
    QPushButton *RxSpeedButton1 = nullptr, *RxSpeedButton2 = nullptr; // "OK", "Cancel"
    QComboBox *ComboBox1 = nullptr; // the server combo box of page 2
    QComboBox *ComboBox2 = nullptr; // colour elements
    QComboBox *ComboBox3 = nullptr; // colours of the elements
    QComboBox *ComboBox4 = nullptr; // colours of the nick-list styles

    // Auto-op editor (page 14).
    QListWidget *ListBox17 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button10 = nullptr, *Button8 = nullptr, *Button12 = nullptr; // Add, Update, Delete
    // Ignore editor (page 15).
    QListWidget *ListBox10 = nullptr;
    std::array<QCheckBox *, 5> IgnoreKinds{}; // QUERY, CHANNEL, CTCP, INVITE, NOTICE
    QPushButton *Button7 = nullptr, *Button11 = nullptr, *Button9 = nullptr;
    // Nick-list style editor (page 4).
    QListWidget *ListBox1 = nullptr;
    std::array<QCheckBox *, 4> StyleBoxes{}; // Bold, Italic, Underline, Strikeout
    QPushButton *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr;

    // The handlers, as the controls call them.
    void TreeView1Click(QTreeWidgetItem *item);
    void ComboBox1Change(int row);
    void ComboBox2Change();
    void ComboBox3Change();
    void BrowseFolder(const std::string &key);
    void ListBox17Click();
    void ListBox10Click();
    void ListBox1Click();
    void Button10Click(); // auto-op Add
    void Button8Click();  // auto-op Update
    void Button12Click(); // auto-op Delete
    void Button7Click();  // ignore Add
    void Button11Click(); // ignore Update
    void Button9Click();  // ignore Delete
    void Button2Click();  // style Add
    void Button3Click();  // style Update
    void Button4Click();  // style Delete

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

    TMainForm &m_main;
    std::unique_ptr<SectionEdit> m_edit;
    std::map<std::string, QWidget *> m_controls;          // by upper-case key
    std::map<std::string, QAbstractButton *> m_choices;   // by upper-case key + "=" + value
    std::map<std::string, FontRow> m_fonts;               // by upper-case key
    std::map<int, int> m_pageIndex;                       // page number -> index in PageControl1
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
