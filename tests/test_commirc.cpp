/*
 * Exercises the IRC text helpers declared in commirc.h with QtTest: cutting tokens from a raw
 * line, reducing and comparing nicks, splitting the server's PREFIX and CHANMODES values, wildcard
 * and nick!user@host mask matching, building ban masks, converting IPv4 addresses to and from
 * decimal numbers, and formatting sizes, times and escaped text. Most checks are table driven:
 * each name_data slot declares columns and adds rows, and QtTest then runs the slot of the same
 * name once per row, which fetches the columns and checks one call's result. The helpers qb and sb
 * move bytes between std::string and QByteArray unchanged, so NUL and high bytes reach the
 * functions as written.
 */
#include "shared/commirc.h"

#include <QtTest>

#include <chrono>

namespace {
// Passing the length copies every byte, embedded NULs included, which the "nul" row of
// unescapeText needs; the cast only turns the unsigned size into Qt's signed size type.
QByteArray qb(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
// The reverse copy, also by length, so a QByteArray holding a NUL or bytes above 127 reaches the
// tested function whole.
std::string sb(const QByteArray &b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The default PREFIX symbols and CHANTYPES.
const std::string &Symbols = DefaultPrefix[1];
// Both are references, so they follow whatever the library holds; defaults() pins them to "@+" and
// "#&", and the nick and channel rows below depend on that, for example on '%' not being a prefix
// symbol.
const std::string &Types = DefaultChanTypes;
} // namespace

// QtTest runs every private slot as a test in declaration order; a slot named X_data is not run on
// its own but fills the table that X is then run over.
class TestCommIrc : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaults();
    void cutToken_data();
    void cutToken();
    void cutTokenWalksALine();
    void bareNick_data();
    void bareNick();
    void sameNick_data();
    void sameNick();
    void stripNickPrefix_data();
    void stripNickPrefix();
    void followsServerValues();
    void comparePrefixRank_data();
    void comparePrefixRank();
    void splitPrefixSpec_data();
    void splitPrefixSpec();
    void splitChanModes_data();
    void splitChanModes();
    void wildcardMatch_data();
    void wildcardMatch();
    void wildcardMatchHasNoBlowUp();
    void wildcardMatchAgreesWithRegex();
    void maskMatch_data();
    void maskMatch();
    void makeBanMask_data();
    void makeBanMask();
    void isNumericAddress_data();
    void isNumericAddress();
    void ipToLongString_data();
    void ipToLongString();
    void longStringToIp_data();
    void longStringToIp();
    void formatSize_data();
    void formatSize();
    void unixTimeToLocal();
    void unescapeText_data();
    void unescapeText();
    void compareCommandLines_data();
    void compareCommandLines();
    void compareCommandLinesOutOfRange();
    void upperCase();
};

// The PREFIX defaults are stored as a pair, index 0 the mode letters and index 1 the symbols in
// the same order, so 'o' goes with '@' and 'v' with '+'.
void TestCommIrc::defaults()
{
    QCOMPARE(qb(DefaultPrefix[0]), QByteArray("ov"));
    QCOMPARE(qb(DefaultPrefix[1]), QByteArray("@+"));
    QCOMPARE(qb(DefaultChanTypes), QByteArray("#&"));
}

void TestCommIrc::cutToken_data()
{
    // The columns give the input, the delimiter, the token CutToken returns, and what it must
    // leave in its argument afterwards.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("delimiter");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("rest");
    // A leading colon makes everything after it one token, delimiters included, and empties the
    // rest; this is how an IRC trailing parameter is taken.
    QTest::newRow("trailing parameter") << QByteArray(":a b c") << ' ' << QByteArray("a b c") << QByteArray();
    QTest::newRow("leading blanks skipped") << QByteArray("  JOIN #x :hi") << ' ' << QByteArray("JOIN") << QByteArray("#x :hi");
    // Delimiters are skipped before the colon check, so the colon still counts after leading
    // blanks.
    QTest::newRow("colon after skipped delimiters") << QByteArray("  :x y") << ' ' << QByteArray("x y") << QByteArray();
    QTest::newRow("colon keeps delimiters") << QByteArray(":a!b") << '!' << QByteArray("a!b") << QByteArray();
    // Double quotes group a token with its blanks: the quotes are dropped, and the rest begins
    // after the delimiter that follows the closing quote.
    QTest::newRow("quoted with rest") << QByteArray("\"a b\" c") << ' ' << QByteArray("a b") << QByteArray("c");
    QTest::newRow("quoted alone") << QByteArray("\"a b\"") << ' ' << QByteArray("a b") << QByteArray();
    QTest::newRow("quoted, no delimiter") << QByteArray("\"ab\"") << ' ' << QByteArray("ab") << QByteArray();
    QTest::newRow("quote open, no delimiter") << QByteArray("\"abc") << ' ' << QByteArray("ab") << QByteArray();
    QTest::newRow("quote never closed") << QByteArray("\"abc def") << ' ' << QByteArray() << QByteArray("bc def");
    QTest::newRow("lone quote") << QByteArray("\"") << ' ' << QByteArray() << QByteArray();
    QTest::newRow("two quotes") << QByteArray("\"\"") << ' ' << QByteArray() << QByteArray();
    QTest::newRow("lone quote then delimiter") << QByteArray("\" ") << ' ' << QByteArray() << QByteArray();
    QTest::newRow("quote then delimiter, other quote later") << QByteArray("\" \"") << ' ' << QByteArray() << QByteArray();
    // Trailing blanks are cut from the token even when the delimiter is not a blank; with no
    // delimiter at all the whole trimmed text is the token.
    QTest::newRow("no delimiter, trailing blanks") << QByteArray("abc   ") << ',' << QByteArray("abc") << QByteArray();
    // The blanks before the delimiter belong to neither side: "ab  ,cd" yields "ab" and leaves
    // "cd".
    QTest::newRow("trailing blanks of token") << QByteArray("ab  ,cd") << ',' << QByteArray("ab") << QByteArray("cd");
    QTest::newRow("empty") << QByteArray() << ' ' << QByteArray() << QByteArray();
    // A text of nothing but delimiters yields an empty token and an empty rest, the same as an
    // empty text.
    QTest::newRow("only delimiters") << QByteArray("!!!") << '!' << QByteArray() << QByteArray();
    QTest::newRow("nick from prefix") << QByteArray("nick!user@host") << '!' << QByteArray("nick") << QByteArray("user@host");
    QTest::newRow("delimiter at end") << QByteArray("abc ") << ' ' << QByteArray("abc") << QByteArray();
}

void TestCommIrc::cutToken()
{
    QFETCH(QByteArray, text);
    QFETCH(char, delimiter);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, rest);
    std::string t = sb(text);
    // CutToken changes t in place, so the returned token is checked first and then what remains in
    // t.
    QCOMPARE(qb(CutToken(t, delimiter)), token);
    QCOMPARE(qb(t), rest);
}

// Successive calls take the prefix, command, target and trailing parameter of one message in
// order; once the line is empty a further call returns an empty token, so a caller can loop until
// the line is used up.
void TestCommIrc::cutTokenWalksALine()
{
    std::string line = "nick!user@host PRIVMSG #chan :hello there";
    QCOMPARE(qb(CutToken(line, ' ')), QByteArray("nick!user@host"));
    QCOMPARE(qb(CutToken(line, ' ')), QByteArray("PRIVMSG"));
    QCOMPARE(qb(CutToken(line, ' ')), QByteArray("#chan"));
    QCOMPARE(qb(CutToken(line, ' ')), QByteArray("hello there"));
    QVERIFY(line.empty());
    QCOMPARE(qb(CutToken(line, ' ')), QByteArray());
}

void TestCommIrc::bareNick_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("nick");
    // BareNick drops one leading symbol from the given set, or a leading '!' as in a DCC chat
    // name, and then the "!user@host" tail: "@nick!user@host" gives "nick".
    QTest::newRow("prefixed with address") << QByteArray("@nick!user@host") << QByteArray("nick");
    QTest::newRow("dcc chat name") << QByteArray("!nick") << QByteArray("nick");
    QTest::newRow("voice") << QByteArray("+nick") << QByteArray("nick");
    // Only the first symbol goes, so "@+nick" keeps "+nick".
    QTest::newRow("only one symbol removed") << QByteArray("@+nick") << QByteArray("+nick");
    // '%' is not in the default symbols "@+", so it stays part of the nick.
    QTest::newRow("non-prefix symbol kept") << QByteArray("%nick") << QByteArray("%nick");
    QTest::newRow("plain") << QByteArray("nick") << QByteArray("nick");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("only a bang") << QByteArray("!") << QByteArray();
    // Unlike CutToken, BareNick treats quotes and a leading colon as ordinary bytes.
    QTest::newRow("quotes are plain bytes") << QByteArray("\"q\"!u@h") << QByteArray("\"q\"");
    QTest::newRow("a colon is a plain byte") << QByteArray(":x") << QByteArray(":x");
}

void TestCommIrc::bareNick()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, nick);
    QCOMPARE(qb(BareNick(sb(name), Symbols)), nick);
}

void TestCommIrc::sameNick_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");
    // SameNick compares the bare nicks of both sides, so the prefix symbol and any address are
    // ignored; letters fold only within ASCII A to Z.
    QTest::newRow("case and prefix") << QByteArray("Nick") << QByteArray("@NICK") << true;
    QTest::newRow("with address") << QByteArray("nick!u@h") << QByteArray("NICK") << true;
    // "{" and "[", and "^" and "~", are not taken as case pairs, and bytes above 127 such as 0xE9
    // and 0xC9 are compared exactly.
    QTest::newRow("brace is not bracket") << QByteArray("a{") << QByteArray("A[") << false;
    QTest::newRow("tilde is not caret") << QByteArray("a^") << QByteArray("a~") << false;
    QTest::newRow("high bytes not folded") << QByteArray("\xe9") << QByteArray("\xc9") << false;
    QTest::newRow("different") << QByteArray("bob") << QByteArray("rob") << false;
    QTest::newRow("quotes are part of the nick") << QByteArray("\"bob\"") << QByteArray("bob") << false;
}

void TestCommIrc::sameNick()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    QCOMPARE(SameNick(sb(a), sb(b), Symbols), same);
}

void TestCommIrc::stripNickPrefix_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("result");
    // StripNickPrefix removes one leading prefix symbol and the blanks and control bytes around
    // the nick but, unlike BareNick, keeps "!user@host".
    QTest::newRow("op") << QByteArray("@nick") << QByteArray("nick");
    // "+ \tnick\r\n " loses the '+', the space and tab after it, and the CR, LF and space at the
    // end.
    QTest::newRow("blanks and controls") << QByteArray("+ \tnick\r\n ") << QByteArray("nick");
    QTest::newRow("address kept") << QByteArray("nick!u@h") << QByteArray("nick!u@h");
    QTest::newRow("only prefix") << QByteArray("@") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Bytes above 127 at either end are not trimmed.
    QTest::newRow("high bytes kept") << QByteArray("\xe9nick\xe9") << QByteArray("\xe9nick\xe9");
}

void TestCommIrc::stripNickPrefix()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, result);
    QCOMPARE(qb(StripNickPrefix(sb(name), Symbols)), result);
}

// Every helper takes the symbol set or the channel types as an argument, so values a server
// announces replace the defaults without other changes.
void TestCommIrc::followsServerValues()
{
    {
        // With "~&@%+" the rank follows the position in the string: '~' at 0 ranks before '@' at
        // 2, giving -1, and '+' at 4 ranks after '%' at 3, giving 1.
        const std::string symbols = "~&@%+", types = "#!";
        QCOMPARE(qb(BareNick("~nick", symbols)), QByteArray("nick"));
        QCOMPARE(qb(BareNick("%nick", symbols)), QByteArray("nick"));
        QCOMPARE(qb(StripNickPrefix("&nick", symbols)), QByteArray("nick"));
        QVERIFY(SameNick("~Bob", "%bob", symbols));
        QCOMPARE(ComparePrefixRank("~", "@", symbols), -1);
        QCOMPARE(ComparePrefixRank("+", "%", symbols), 1);
        // A name counts as a channel when it begins with one of the given types, so '&' stops
        // being a channel prefix once the types are "#!".
        QVERIFY(IsChannelName("!chan", types));
        QVERIFY(!IsChannelName("&chan", types));
    }
    // The defaults.
    QCOMPARE(qb(BareNick("%nick", Symbols)), QByteArray("%nick"));
    QVERIFY(IsChannelName("&chan", Types));
    QVERIFY(IsChannelName("#chan", Types));
    QVERIFY(!IsChannelName("chan", Types));
    // An empty name is not a channel even with the default types.
    QVERIFY(!IsChannelName("", Types));
    {
        // With empty sets nothing is a channel, no symbol is stripped and the ranks tie at 0.
        QVERIFY(!IsChannelName("#chan", ""));
        QCOMPARE(qb(BareNick("@nick", "")), QByteArray("@nick"));
        QCOMPARE(ComparePrefixRank("@", "", ""), 0);
    }
}

void TestCommIrc::comparePrefixRank_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("result");
    // ComparePrefixRank returns -1, 0 or 1 like a comparison function: the symbol earlier in
    // Symbols ranks first, and no symbol ranks after any known symbol.
    QTest::newRow("op before voice") << QByteArray("@") << QByteArray("+") << -1;
    QTest::newRow("voice after op") << QByteArray("+") << QByteArray("@") << 1;
    QTest::newRow("voice before nothing") << QByteArray("+") << QByteArray() << -1;
    QTest::newRow("nothing after op") << QByteArray() << QByteArray("@") << 1;
    QTest::newRow("equal") << QByteArray("@") << QByteArray("@") << 0;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << 0;
    // A symbol missing from the set ranks like no symbol at all, so "%" against "" ties at 0.
    QTest::newRow("unknown ranks as none") << QByteArray("%") << QByteArray() << 0;
}

void TestCommIrc::comparePrefixRank()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, result);
    QCOMPARE(ComparePrefixRank(sb(a), sb(b), Symbols), result);
}

void TestCommIrc::splitPrefixSpec_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("modes");
    QTest::addColumn<QByteArray>("symbols");
    // PREFIX has the form "(modes)symbols"; the letters inside the parentheses go to index 0 and
    // the text after ')' to index 1.
    QTest::newRow("default") << QByteArray("(ov)@+") << QByteArray("ov") << QByteArray("@+");
    QTest::newRow("five") << QByteArray("(qaohv)~&@%+") << QByteArray("qaohv") << QByteArray("~&@%+");
    // Without an opening parenthesis the whole value is symbols; an unclosed one makes the rest
    // mode letters with no symbols.
    QTest::newRow("no modes") << QByteArray("@+") << QByteArray() << QByteArray("@+");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("empty parens") << QByteArray("()") << QByteArray() << QByteArray();
    QTest::newRow("unclosed") << QByteArray("(ov") << QByteArray("ov") << QByteArray();
}

void TestCommIrc::splitPrefixSpec()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, modes);
    QFETCH(QByteArray, symbols);
    const TPrefixSpec spec = SplitPrefixSpec(sb(value));
    QCOMPARE(qb(spec[0]), modes);
    QCOMPARE(qb(spec[1]), symbols);
}

void TestCommIrc::splitChanModes_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArrayList>("classes");
    // CHANMODES splits at commas into exactly four classes by position.
    QTest::newRow("full") << QByteArray("beI,k,l,imnpst") << QByteArrayList{"beI", "k", "l", "imnpst"};
    // An empty class keeps its place so the later classes do not shift; missing classes are empty,
    // and anything after the fourth class is dropped.
    QTest::newRow("empty class keeps place") << QByteArray("b,,l,imnpst") << QByteArrayList{"b", "", "l", "imnpst"};
    QTest::newRow("empty first class") << QByteArray(",k,l,imnpst") << QByteArrayList{"", "k", "l", "imnpst"};
    QTest::newRow("missing classes") << QByteArray("b,k") << QByteArrayList{"b", "k", "", ""};
    QTest::newRow("extra classes ignored") << QByteArray("b,k,l,imn,XYZ") << QByteArrayList{"b", "k", "l", "imn"};
    QTest::newRow("empty") << QByteArray() << QByteArrayList{"", "", "", ""};
    QTest::newRow("only commas") << QByteArray(",,,") << QByteArrayList{"", "", "", ""};
}

void TestCommIrc::splitChanModes()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArrayList, classes);
    const TChanModes modes = SplitChanModes(sb(value));
    // Every row is checked on all four classes, so a filled-in empty class is checked as well as a
    // given one.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(qb(modes[i]), classes.at(i));
}

void TestCommIrc::wildcardMatch_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<bool>("match");
    // WildcardMatch: '*' matches any run of bytes, empty included, '?' exactly one byte, and every
    // other byte only itself, letter case included; the mask must cover the whole text.
    QTest::newRow("case-sensitive") << QByteArray("Nick") << QByteArray("n*") << false;
    QTest::newRow("star prefix") << QByteArray("Nick") << QByteArray("N*") << true;
    QTest::newRow("question one char") << QByteArray("a.b") << QByteArray("a?b") << true;
    // '.' is a literal here, not "any character" as in a regular expression.
    QTest::newRow("dot literal") << QByteArray("axb") << QByteArray("a.b") << false;
    QTest::newRow("dot matches dot") << QByteArray("a.b") << QByteArray("a.b") << true;
    QTest::newRow("question not zero") << QByteArray("ab") << QByteArray("a?b") << false;
    QTest::newRow("question not two") << QByteArray("axxb") << QByteArray("a?b") << false;
    QTest::newRow("star empty run") << QByteArray("ab") << QByteArray("a*b") << true;
    QTest::newRow("star long run") << QByteArray("a-long-b") << QByteArray("a*b") << true;
    QTest::newRow("whole text only") << QByteArray("xabx") << QByteArray("ab") << false;
    QTest::newRow("anchored end") << QByteArray("abc") << QByteArray("*b") << false;
    QTest::newRow("anchored start") << QByteArray("abc") << QByteArray("b*") << false;
    QTest::newRow("star alone") << QByteArray("anything") << QByteArray("*") << true;
    QTest::newRow("star on empty") << QByteArray() << QByteArray("*") << true;
    QTest::newRow("empty mask empty text") << QByteArray() << QByteArray() << true;
    QTest::newRow("empty mask") << QByteArray("a") << QByteArray() << false;
    QTest::newRow("question on empty") << QByteArray() << QByteArray("?") << false;
    // A line break is an ordinary byte for both '*' and '?', and a trailing one must be matched
    // too, so "ab\n" fails against "ab".
    QTest::newRow("star spans line break") << QByteArray("a\nb") << QByteArray("a*b") << true;
    QTest::newRow("question is line break") << QByteArray("a\nb") << QByteArray("a?b") << true;
    QTest::newRow("text ending in line break") << QByteArray("ab\n") << QByteArray("ab") << false;
    // Regular expression and bracket characters are literal; "[a]" is three bytes to match, not a
    // class.
    QTest::newRow("regex chars literal") << QByteArray("^a$[b](c)|+\\{}") << QByteArray("^a$[b](c)|+\\{}") << true;
    QTest::newRow("brackets no class") << QByteArray("a") << QByteArray("[a]") << false;
    // "*a?b" on "aaab": the star must take only the first 'a', so that 'a', '?' and 'b' cover the
    // remaining three bytes.
    QTest::newRow("backtracking") << QByteArray("aaab") << QByteArray("*a?b") << true;
    QTest::newRow("several stars") << QByteArray("nick!user@host.example.org") << QByteArray("*!*@*.example.*") << true;
    QTest::newRow("several stars refuse") << QByteArray("nick!user@host.example") << QByteArray("*!*@*.example.*") << false;
    QTest::newRow("question is one byte") << QByteArray("\xc3\xa9") << QByteArray("??") << true;
    QTest::newRow("high bytes literal") << QByteArray("\xe9t\xe9") << QByteArray("\xe9*") << true;
}

void TestCommIrc::wildcardMatch()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, mask);
    QFETCH(bool, match);
    QCOMPARE(WildcardMatch(sb(text), sb(mask)), match);
}

// The mask is 82 bytes, forty "*a" and a final "*b"; with 5000 bytes of 'a' and no 'b' the answer
// must be false.
void TestCommIrc::wildcardMatchHasNoBlowUp()
{
    // A mask like "*a*a*a...*b" against a long run of "a" makes a backtracking matcher explode.
    const std::string text(5000, 'a');
    std::string mask;
    for (int i = 0; i < 40; ++i)
        mask += "*a";
    mask += "*b";
    // A backtracking matcher does not finish this within the test's time limit; growth_bench
    // prints what it takes.
    QVERIFY(!WildcardMatch(text, mask));
    // Appending one 'b' makes the same mask match, so a quick answer cannot come from refusing
    // long masks or long texts.
    QVERIFY(WildcardMatch(text + "b", mask));
}

void TestCommIrc::wildcardMatchAgreesWithRegex()
{
    // Random short texts and masks over a small alphabet, checked against the regular
    // expression that the mask stands for ("*" -> ".*", "?" -> ".", the rest literal).
    QRandomGenerator random(20240601);
    // '.' and the line break are in both alphabets because the regular expression side gives them
    // special meaning unless they are escaped or DotMatchesEverythingOption is set.
    const char textChars[] = {'a', 'b', '.', '\n'};
    const char maskChars[] = {'a', 'b', '.', '\n', '*', '?'};
    for (int round = 0; round < 20000; ++round) {
        std::string text, mask;
        // bounded(7) returns 0 to 6, so texts run from empty to six bytes and masks from empty to
        // five.
        for (int n = random.bounded(7); n > 0; --n)
            text += textChars[random.bounded(4)];
        for (int n = random.bounded(6); n > 0; --n)
            mask += maskChars[random.bounded(6)];
        QString pattern;
        // Each mask byte becomes its regular expression piece, and escape keeps '.' and every
        // other byte literal.
        for (char c : mask)
            pattern += c == '*' ? QStringLiteral(".*")
                     : c == '?' ? QStringLiteral(".")
                                : QRegularExpression::escape(QString(QChar(c)));
        // anchoredPattern requires the whole text to match, as WildcardMatch does, and
        // DotMatchesEverythingOption lets ".*" and "." take a line break.
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                    QRegularExpression::DotMatchesEverythingOption);
        // fromLatin1 turns each byte into one character, so both sides see the same length.
        const bool expected = re.match(QString::fromLatin1(text.data(), qsizetype(text.size()))).hasMatch();
        // The first disagreement ends the slot through QFAIL, with both strings percent encoded so
        // that a line break in them shows in the message.
        if (WildcardMatch(text, mask) != expected)
            QFAIL(qPrintable(QStringLiteral("text \"%1\" mask \"%2\"")
                                 .arg(QString::fromLatin1(qb(text).toPercentEncoding()),
                                      QString::fromLatin1(qb(mask).toPercentEncoding()))));
    }
}

void TestCommIrc::maskMatch_data()
{
    QTest::addColumn<QByteArray>("nick");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<bool>("match");
    // A mask with '!' is matched part by part against nick, user and host with the wildcard rules.
    QTest::newRow("host pattern") << QByteArray("any") << QByteArray("u") << QByteArray("x.c.d") << QByteArray("*!*@*.c.d") << true;
    QTest::newRow("host pattern refuses") << QByteArray("any") << QByteArray("u") << QByteArray("c.d") << QByteArray("*!*@*.c.d") << false;
    QTest::newRow("full") << QByteArray("nick") << QByteArray("user") << QByteArray("host") << QByteArray("nick!user@host") << true;
    QTest::newRow("user differs") << QByteArray("nick") << QByteArray("other") << QByteArray("host") << QByteArray("nick!user@host") << false;
    QTest::newRow("nick only") << QByteArray("nick") << QByteArray("x") << QByteArray("y") << QByteArray("nick") << true;
    QTest::newRow("nick only refuses") << QByteArray("other") << QByteArray("x") << QByteArray("y") << QByteArray("nick") << false;
    // The nick and host parts match in any letter case, as the server takes them; the user part
    // stays exact. Only ASCII letters fold.
    QTest::newRow("nick in other letters") << QByteArray("TROLL") << QByteArray("x") << QByteArray("y") << QByteArray("Troll") << true;
    QTest::newRow("nick pattern in other letters") << QByteArray("troll42") << QByteArray("x") << QByteArray("y") << QByteArray("TROLL*!*@*") << true;
    QTest::newRow("host in other letters") << QByteArray("n") << QByteArray("u") << QByteArray("host.example") << QByteArray("*!*@Host.Example") << true;
    QTest::newRow("host pattern in other letters") << QByteArray("n") << QByteArray("u") << QByteArray("A.HOST.EXAMPLE") << QByteArray("*!*@*.host.example") << true;
    QTest::newRow("user in other letters") << QByteArray("n") << QByteArray("User") << QByteArray("h") << QByteArray("*!user@h") << false;
    QTest::newRow("other letters, other nick") << QByteArray("TROLLS") << QByteArray("x") << QByteArray("y") << QByteArray("troll") << false;
    QTest::newRow("bytes beyond ASCII are exact") << QByteArray("\xc3\xa9") << QByteArray("x") << QByteArray("y") << QByteArray("\xc3\x89") << false;
    // A mask without '!' is matched against the nick alone, '@' and all, so "*@host" fails on nick
    // "nick" but matches nick "a@host".
    QTest::newRow("no bang is a nick pattern") << QByteArray("nick") << QByteArray("u") << QByteArray("host") << QByteArray("*@host") << false;
    QTest::newRow("no bang, nick holds @") << QByteArray("a@host") << QByteArray("u") << QByteArray("h") << QByteArray("*@host") << true;
    // An empty nick or user part matches any value, and a missing or empty host part matches any
    // host.
    QTest::newRow("empty user part") << QByteArray("nick") << QByteArray("anyone") << QByteArray("host") << QByteArray("nick!@host") << true;
    // The empty user part must not shift the host pattern onto the user value "host": the host
    // "else" still decides, and fails.
    QTest::newRow("empty user part, host differs") << QByteArray("nick") << QByteArray("host") << QByteArray("else") << QByteArray("nick!@host") << false;
    QTest::newRow("empty nick part") << QByteArray("anyone") << QByteArray("user") << QByteArray("host") << QByteArray("!user@host") << true;
    QTest::newRow("empty nick part, user differs") << QByteArray("anyone") << QByteArray("x") << QByteArray("host") << QByteArray("!user@host") << false;
    QTest::newRow("no host part") << QByteArray("nick") << QByteArray("user") << QByteArray("any") << QByteArray("nick!user") << true;
    QTest::newRow("empty host part") << QByteArray("nick") << QByteArray("user") << QByteArray("any") << QByteArray("nick!user@") << true;
    // An empty mask, and masks whose parts are all empty, match nothing, even when nick, user and
    // host are empty too.
    QTest::newRow("blank mask") << QByteArray("nick") << QByteArray("user") << QByteArray("host") << QByteArray() << false;
    QTest::newRow("bang only") << QByteArray("nick") << QByteArray("user") << QByteArray("host") << QByteArray("!") << false;
    QTest::newRow("bang at") << QByteArray("nick") << QByteArray("user") << QByteArray("host") << QByteArray("!@") << false;
    QTest::newRow("at only") << QByteArray("nick") << QByteArray("user") << QByteArray("host") << QByteArray("@") << false;
    QTest::newRow("blank entry, empty values") << QByteArray() << QByteArray() << QByteArray() << QByteArray("!@") << false;
}

void TestCommIrc::maskMatch()
{
    QFETCH(QByteArray, nick);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, mask);
    QFETCH(bool, match);
    QCOMPARE(MaskMatch(sb(nick), sb(user), sb(host), sb(mask)), match);
}

void TestCommIrc::makeBanMask_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("mask");
    // MakeBanMask writes "*!*", the ident, "*@" and a host part; one leading mark such as '~' or
    // '^' goes, a long ident is shortened ("~longusername" gives "longus"), and a numeric host
    // keeps its first three parts and stars the rest.
    QTest::newRow("numeric host, long ident") << QByteArray("~longusername") << QByteArray("10.1.2.3") << QByteArray("*!*longus*@10.1.2.*");
    // A name host with a digit in its first label and more than one dot loses that label:
    // "a1.b.c.d" gives "*.b.c.d".
    QTest::newRow("digits in host") << QByteArray("joe") << QByteArray("a1.b.c.d") << QByteArray("*!*joe*@*.b.c.d");
    QTest::newRow("dial-up name") << QByteArray("joe") << QByteArray("p5089-1.dip.isp.net") << QByteArray("*!*joe*@*.dip.isp.net");
    QTest::newRow("plain host kept") << QByteArray("joe") << QByteArray("shell.example.org") << QByteArray("*!*joe*@shell.example.org");
    // A digit outside the first label, or only one dot or none, keeps the host whole.
    QTest::newRow("digit only in the domain") << QByteArray("joe") << QByteArray("x.c4.d") << QByteArray("*!*joe*@x.c4.d");
    QTest::newRow("one dot") << QByteArray("joe") << QByteArray("host1.org") << QByteArray("*!*joe*@host1.org");
    QTest::newRow("no dot") << QByteArray("joe") << QByteArray("localhost") << QByteArray("*!*joe*@localhost");
    QTest::newRow("marks removed") << QByteArray("^x") << QByteArray("h.org") << QByteArray("*!*x*@h.org");
    QTest::newRow("only one mark removed") << QByteArray("~=x") << QByteArray("h.org") << QByteArray("*!*=x*@h.org");
    // An empty ident leaves the two stars side by side, "*!**@h.org".
    QTest::newRow("empty user") << QByteArray() << QByteArray("h.org") << QByteArray("*!**@h.org");
    // Five numeric parts still keep just the first three.
    QTest::newRow("numeric host of five parts") << QByteArray("joe") << QByteArray("1.2.3.4.5") << QByteArray("*!*joe*@1.2.3.*");
    // Digits that are not an address of four parts keep the whole host.
    QTest::newRow("digits only") << QByteArray("joe") << QByteArray("127") << QByteArray("*!*joe*@127");
    QTest::newRow("numeric host of two parts") << QByteArray("joe") << QByteArray("10.1") << QByteArray("*!*joe*@10.1");
    QTest::newRow("numeric host with an empty part") << QByteArray("joe") << QByteArray("10..1.2") << QByteArray("*!*joe*@*..1.2");
}

void TestCommIrc::makeBanMask()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, mask);
    // The nick part of every mask here is '*', which is why the check below can use any nick.
    QCOMPARE(qb(MakeBanMask(sb(user), sb(host))), mask);
    // The mask catches the address it was made from, whatever the nick.
    QVERIFY(MaskMatch("anyone", sb(user), sb(host), sb(mask)));
}

void TestCommIrc::isNumericAddress_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("numeric");
    QTest::newRow("dotted") << QByteArray("10.1.2.3") << true;
    // Empty text counts as numeric, so an empty host is not rejected here; a colon form such as
    // "::1" does not count.
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("name") << QByteArray("a1.b") << false;
    QTest::newRow("ipv6") << QByteArray("::1") << false;
}

void TestCommIrc::isNumericAddress()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, numeric);
    QCOMPARE(IsNumericAddress(sb(text)), numeric);
}

void TestCommIrc::ipToLongString_data()
{
    QTest::addColumn<QByteArray>("dotted");
    QTest::addColumn<QByteArray>("number");
    // IpToLongString packs the four parts into one decimal, most significant first: 192×16777216 +
    // 168×65536 + 0×256 + 1 = 3232235521.
    QTest::newRow("lan") << QByteArray("192.168.0.1") << QByteArray("3232235521");
    QTest::newRow("loopback") << QByteArray("127.0.0.1") << QByteArray("2130706433");
    QTest::newRow("top") << QByteArray("255.255.255.255") << QByteArray("4294967295");
    QTest::newRow("zero") << QByteArray("0.0.0.0") << QByteArray("0");
    QTest::newRow("missing parts are 0") << QByteArray("10.1") << QByteArray("167837696");
    QTest::newRow("leading zeros") << QByteArray("010.001.0.1") << QByteArray("167837697");
    // Each malformed input from here on gives an empty string rather than a partial number: a part
    // over 255, too many parts, letters, a sign, an empty part, a trailing dot or a leading blank.
    QTest::newRow("part above 255") << QByteArray("256.0.0.1") << QByteArray();
    QTest::newRow("huge part") << QByteArray("99999999999999999999.0.0.1") << QByteArray();
    QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << QByteArray();
    QTest::newRow("not a number") << QByteArray("a.b.c.d") << QByteArray();
    QTest::newRow("host name") << QByteArray("irc.example.org") << QByteArray();
    QTest::newRow("negative") << QByteArray("-1.0.0.0") << QByteArray();
    QTest::newRow("empty part") << QByteArray("1..2.3") << QByteArray();
    QTest::newRow("trailing dot") << QByteArray("1.2.3.") << QByteArray();
    QTest::newRow("blank") << QByteArray(" 1.2.3.4") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestCommIrc::ipToLongString()
{
    QFETCH(QByteArray, dotted);
    QFETCH(QByteArray, number);
    QCOMPARE(qb(IpToLongString(sb(dotted))), number);
}

void TestCommIrc::longStringToIp_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("dotted");
    // LongStringToIp is the reverse: 3232235521 splits into 192, 168, 0 and 1, one byte each, most
    // significant first.
    QTest::newRow("lan") << QByteArray("3232235521") << QByteArray("192.168.0.1");
    QTest::newRow("loopback") << QByteArray("2130706433") << QByteArray("127.0.0.1");
    QTest::newRow("top") << QByteArray("4294967295") << QByteArray("255.255.255.255");
    QTest::newRow("zero") << QByteArray("0") << QByteArray("0.0.0.0");
    // Leading zeros are allowed, but only plain decimal digits are, so a sign, letters or dots
    // give an empty result.
    QTest::newRow("leading zeros") << QByteArray("0002130706433") << QByteArray("127.0.0.1");
    // 4294967296 is one past the largest 32-bit value and is refused, as is any longer number,
    // instead of wrapping.
    QTest::newRow("too big") << QByteArray("4294967296") << QByteArray();
    QTest::newRow("far too big") << QByteArray("999999999999999999999999") << QByteArray();
    QTest::newRow("negative") << QByteArray("-1") << QByteArray();
    QTest::newRow("plus sign") << QByteArray("+1") << QByteArray();
    QTest::newRow("not a number") << QByteArray("12ab") << QByteArray();
    QTest::newRow("dotted") << QByteArray("1.2.3.4") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestCommIrc::longStringToIp()
{
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, dotted);
    QCOMPARE(qb(LongStringToIp(sb(number))), dotted);
}

void TestCommIrc::formatSize_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QByteArray>("text");
    // FormatSize divides by 1024 per unit up to G and prints three significant digits, a space and
    // the unit letter, none for plain bytes, so even zero ends in a space.
    QTest::newRow("zero") << 0.0 << QByteArray("0 ");
    QTest::newRow("999") << 999.0 << QByteArray("999 ");
    // The step up to K comes at 1000, not 1024, so 1000 / 1024 = 0.9765625 prints as "0.977 K".
    QTest::newRow("1000") << 1000.0 << QByteArray("0.977 K");
    QTest::newRow("1536") << 1536.0 << QByteArray("1.5 K");
    QTest::newRow("1 M") << 1048576.0 << QByteArray("1 M");
    QTest::newRow("1 G") << 1073741824.0 << QByteArray("1 G");
    // There is no unit past G: 1099511627776 / 1073741824 = 1024, which three significant digits
    // print as "1.02e+03".
    QTest::newRow("beyond G stays G") << 1099511627776.0 << QByteArray("1.02e+03 G");
    // Three significant digits also round plain byte counts: 12.3456 prints as "12.3".
    QTest::newRow("fraction rounds") << 12.3456 << QByteArray("12.3 ");
}

void TestCommIrc::formatSize()
{
    QFETCH(double, bytes);
    QFETCH(QByteArray, text);
    QCOMPARE(qb(FormatSize(bytes)), text);
}

void TestCommIrc::unixTimeToLocal()
{
    // UnixTimeToLocal returns local time; the checks convert back with toUTC, so they hold in
    // whatever time zone the test runs.
    const QDateTime epoch = UnixTimeToLocal(0);
    QCOMPARE(epoch.timeSpec(), Qt::LocalTime);
    QCOMPARE(epoch.toUTC(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    const QDateTime later = UnixTimeToLocal(1700000000);
    QCOMPARE(later.toUTC(), QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC));
    // Negative seconds count back from the epoch: -86400 is one day earlier.
    QCOMPARE(UnixTimeToLocal(-86400).toUTC(), QDateTime(QDate(1969, 12, 31), QTime(0, 0), Qt::UTC));
}

void TestCommIrc::unescapeText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("result");
    // A backslash and exactly three decimal digits become one byte of that value: "\007" is the
    // byte 7.
    QTest::newRow("bell") << QByteArray("a\\007b") << QByteArray("a\x07" "b");
    QTest::newRow("backslash") << QByteArray("\\092") << QByteArray("\\");
    QTest::newRow("colour code") << QByteArray("\\0034red") << QByteArray("\x03" "4red");
    // Values over 255 wrap modulo 256: 321 - 256 = 65, the byte 'A'.
    QTest::newRow("modulo 256") << QByteArray("\\321") << QByteArray("A");
    // The output is not scanned again: "\092" yields a backslash, and the following "065" stays
    // text.
    QTest::newRow("escaped backslash not rescanned") << QByteArray("\\092065") << QByteArray("\\065");
    // With fewer than three digits, or none, the backslash and what follows are copied unchanged.
    QTest::newRow("too few digits") << QByteArray("a\\07") << QByteArray("a\\07");
    QTest::newRow("not digits") << QByteArray("C:\\dir\\x") << QByteArray("C:\\dir\\x");
    QTest::newRow("trailing backslash") << QByteArray("end\\") << QByteArray("end\\");
    QTest::newRow("two digits then letter") << QByteArray("\\12a") << QByteArray("\\12a");
    // "\000" yields a real NUL byte; the expected value is built with its length of 1 so it is not
    // cut at the NUL.
    QTest::newRow("nul") << QByteArray("\\000") << QByteArray("\0", 1);
    QTest::newRow("plain") << QByteArray("plain") << QByteArray("plain");
}

void TestCommIrc::unescapeText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, result);
    QCOMPARE(qb(UnescapeText(sb(text))), result);
}

void TestCommIrc::compareCommandLines_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("result");
    // CompareCommandLines compares the command words of two list entries by byte value and returns
    // -1, 0 or 1; what follows the word, such as ">1", "#c", blanks or the text after ':', does
    // not count.
    QTest::newRow("by key") << QByteArray("JOIN:x") << QByteArray("KICK:y") << -1;
    QTest::newRow("after") << QByteArray("PART:x") << QByteArray("KICK:y") << 1;
    QTest::newRow("same key, other body") << QByteArray("JOIN>1:a") << QByteArray("JOIN#c:b") << 0;
    QTest::newRow("trailing blanks ignored") << QByteArray("JOIN  :a") << QByteArray("JOIN:b") << 0;
    // Bytes compare unsigned and case matters: 'j' (0x6A) is above 'J' (0x4A), and 0xE9 is above
    // 'z'.
    QTest::newRow("case-sensitive") << QByteArray("join:a") << QByteArray("JOIN:a") << 1;
    // A word that is a prefix of another sorts first.
    QTest::newRow("prefix shorter first") << QByteArray("J:a") << QByteArray("JO:a") << -1;
    QTest::newRow("high bytes after ascii") << QByteArray("\xe9:a") << QByteArray("z:a") << 1;
}

void TestCommIrc::compareCommandLines()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, result);
    const std::vector<std::string> list{sb(a), sb(b)};
    QCOMPARE(CompareCommandLines(list, 0, 1), result);
    // Swapping the two indexes must negate the result, so the order holds in both directions.
    QCOMPARE(CompareCommandLines(list, 1, 0), -result);
}

// Indexes past the end, negative indexes and an empty list all give 0 instead of reading outside
// the list.
void TestCommIrc::compareCommandLinesOutOfRange()
{
    const std::vector<std::string> list{"A:x"};
    QCOMPARE(CompareCommandLines(list, 0, 1), 0);
    QCOMPARE(CompareCommandLines(list, -1, 0), 0);
    QCOMPARE(CompareCommandLines({}, 0, 0), 0);
}

void TestCommIrc::upperCase()
{
    // Only ASCII a to z are raised; "{}|^", the byte 0xE9, the space and the digits stay as they
    // are.
    QCOMPARE(qb(UpperCase("abc{}|^xyz\xe9 09")), QByteArray("ABC{}|^XYZ\xe9 09"));
}

// QTEST_MAIN supplies main, which creates the application and runs the slots; the moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestCommIrc)
#include "test_commirc.moc"
