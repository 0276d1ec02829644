/*
 * Checks that toQ reads valid UTF-8 sequences as UTF-8 and turns every other byte into the Latin-1
 * character of the same value, even inside one string. It also checks that fromQ gives back the
 * exact bytes of valid UTF-8.
 */
#include "shared/textcodec.h"

#include <QtTest>

class TestTextCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
    void roundTripsUtf8();
};

void TestTextCodec::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("hello") << QStringLiteral("hello");
    QTest::newRow("utf8") << QByteArray("gr\xc3\xbc\xc3\x9f") << QStringLiteral("grüß");
    QTest::newRow("latin1 byte") << QByteArray("gr\xfc\xdf") << QStringLiteral("grüß");
    QTest::newRow("mixed") << QByteArray("\xc3\xa9-\xe9") << QStringLiteral("é-é");
    // The incomplete three-byte sequence at the end is not dropped: each of its two bytes becomes
    // a Latin-1 character of its own.
    QTest::newRow("truncated sequence at end") << QByteArray("a\xe2\x82") << QStringLiteral("a\u00e2\u0082");
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\u00c0\u00af");
    QTest::newRow("control bytes kept") << QByteArray("\x02" "b\x03" "4") << QStringLiteral("\x02" "b\x03" "4");
}

void TestTextCodec::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(toQ(bytes.toStdString()), text);
}

void TestTextCodec::roundTripsUtf8()
{
    const std::string bytes = "caf\xc3\xa9 \xf0\x9f\x98\x80";
    QCOMPARE(fromQ(toQ(bytes)), bytes);
}

QTEST_MAIN(TestTextCodec)
#include "test_textcodec.moc"
