/*
 * Checks the texts at each stage: the .ts files read as XML, the compiled .qm resources, and the
 * typed accessors and the QML object on top of them. textKeys() is the common reference, giving
 * the keys that must exist and how many values each one takes. The language rules, from locale
 * name to text set, are tested separately with fixed inputs. Tests that use an L10n object set its
 * language first, so the device's own language does not change the result.
 */
#include "l10n_test.h"

#include <QFile>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>
#include <map>
#include <memory>
#include <set>

#include "app_languages.h"
#include "app_localizations.h"
#include "l10n.h"

using namespace kestrune;

namespace {

// One message of a .ts file; an empty type means that the translation is finished.
struct Message {
  QString source;
  QString translation;
  QString type;  // "unfinished", "vanished", "obsolete" or empty
};

// A .ts file as read. The error is empty when the file was opened, parsed to its end and had no id
// twice; a later problem replaces an earlier one.
struct TextFile {
  QString language;
  std::map<QString, Message> messages;
  QString error;
};

// Reads the file in one pass. The id of the message last opened is remembered, because its source
// and translation come later as elements of their own and must land in the same entry.
TextFile readTextFile(const QString& code) {
  TextFile file;
  QFile f(QStringLiteral(KESTRUNE_TS_DIR "/app_%1.ts").arg(code));
  if (!f.open(QIODevice::ReadOnly)) {
    file.error = f.errorString();
    return file;
  }
  QXmlStreamReader xml(&f);
  QString id;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) {
      continue;
    }
    if (xml.name() == u"TS") {
      file.language = xml.attributes().value("language").toString();
    } else if (xml.name() == u"message") {
      id = xml.attributes().value("id").toString();
      // The map would quietly merge two messages with one id, so the repeat is noted before the
      // entry is touched.
      if (file.messages.count(id) != 0) {
        file.error = QStringLiteral("%1 appears twice").arg(id);
      }
      // Creates the entry even when the message has no children, so that it is counted and later
      // fails for having no text.
      file.messages[id];
    } else if (xml.name() == u"source") {
      file.messages[id].source = xml.readElementText();
    } else if (xml.name() == u"translation") {
      // The attributes belong to the start tag, so the type is taken before readElementText moves
      // the reader on to the end tag.
      file.messages[id].type = xml.attributes().value("type").toString();
      file.messages[id].translation = xml.readElementText();
    }
  }
  if (xml.hasError()) {
    file.error = xml.errorString();
  }
  return file;
}

// The distinct placeholder numbers in a text: "%2 of %1, %1" gives {1, 2}. All digits after the
// percent sign count, so "%12" is 12 and not 1 followed by a 2.
std::set<int> placeholders(const QString& text) {
  std::set<int> numbers;
  static const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
  for (const auto& match : placeholder.globalMatch(text)) {
    numbers.insert(match.captured(1).toInt());
  }
  return numbers;
}

// The placeholders a text with `count` values must have: 2 gives {1, 2}, and 0 gives the empty
// set, so a plain text may have none.
std::set<int> firstNumbers(int count) {
  std::set<int> numbers;
  for (int i = 1; i <= count; ++i) {
    numbers.insert(i);
  }
  return numbers;
}

// Sample values: distinct per position, so a value put in twice or left out shows.
const int kSampleIntegers[] = {73, 1234560};
const QString kSampleTexts[] = {QStringLiteral("‹first›"), QStringLiteral("‹second›")};

}  // namespace

// Qt Test runs this before the other tests and skips them if it fails. The number is fixed here,
// so adding or removing a key means changing it as well.
void L10nTest::initTestCase() { QCOMPARE(int(textKeys().size()), 167); }

// One row per language, named by its code, so a failure shows which file is at fault.
void L10nTest::textFilesAreComplete_data() {
  QTest::addColumn<QString>("code");
  for (QStringView code : supportedLocales) {
    QTest::newRow(code.toLatin1().constData()) << code.toString();
  }
}

void L10nTest::textFilesAreComplete() {
  QFETCH(QString, code);
  // Needed in every row, since each source is compared with the English translation. In the row
  // "en" both are the same file, so there each source must equal its own translation.
  const TextFile english = readTextFile(QStringLiteral("en"));
  const TextFile file = readTextFile(code);
  QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
  QCOMPARE(file.language, code);
  // As ids are unique in the map, an equal size together with every key being found below means
  // that the file has no extra keys either.
  QCOMPARE(file.messages.size(), textKeys().size());
  for (const TextKey& key : textKeys()) {
    const QString id = QString::fromLatin1(key.id);
    const auto it = file.messages.find(id);
    QVERIFY2(it != file.messages.end(), qPrintable(id + " is missing"));
    const Message& m = it->second;
    QVERIFY2(m.type.isEmpty(), qPrintable(id + " is " + m.type));
    QVERIFY2(!m.translation.trimmed().isEmpty(), qPrintable(id + " has no text"));
    // The source names the English text the translation was made from.
    QVERIFY2(m.source == english.messages.at(id).translation,
             qPrintable(id + ": source is not the present English text"));
    // Comparing whole sets finds missing and surplus placeholders alike: for two values "%1 of %2"
    // passes, while "%1 of %1" gives {1} and fails, as does a text with a "%3".
    QVERIFY2(placeholders(m.translation) == firstNumbers(key.parameters),
             qPrintable(id + ": placeholders differ: " + m.translation));
  }
}

// Loads the resources into a translator of its own, because AppLocalizations only logs a failed
// load, while here it must fail the test. Texts are looked up as AppLocalizations does it, with no
// context and the key as source.
void L10nTest::compiledTextsAreComplete() {
  for (QStringView language : supportedLocales) {
    const QString code = language.toString();
    QTranslator compiled;
    QVERIFY(compiled.load(QStringLiteral(":/l10n/app_%1.qm").arg(code)));
    for (const TextKey& key : textKeys()) {
      const QString text = compiled.translate(nullptr, key.id);
      QVERIFY2(!text.isEmpty(),
               qPrintable(code + QStringLiteral(": no text for ") + QLatin1String(key.id)));
      QVERIFY2(placeholders(text) == firstNumbers(key.parameters),
               qPrintable(code + QStringLiteral(": ") + QLatin1String(key.id) +
                          QStringLiteral(": ") + text));
    }
  }
}

// Every text with values, in every language, through the QML functions of L10n.
void L10nTest::textsWithValuesInEveryLanguage() {
  L10n l10n;
  // Counting from the offsets leaves out what L10n inherits from QObject, such as objectName and
  // deleteLater.
  const QMetaObject* meta = l10n.metaObject();
  int functions = 0;
  int properties = 0;
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    ++properties;
  }
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    // Signals are listed among the methods too; this keeps languageChanged out of the count.
    if (meta->method(i).methodType() == QMetaMethod::Method) {
      ++functions;
    }
  }
  int withValues = 0;
  for (const TextKey& key : textKeys()) {
    withValues += key.parameters > 0 ? 1 : 0;
  }
  QCOMPARE(functions, withValues);
  // With 167 keys, functions and properties come to 168 together, however the keys are divided
  // between them.
  QCOMPARE(properties, int(textKeys().size()) - withValues + 1);  // and localeName

  for (QStringView language : supportedLocales) {
    const QString code = language.toString();
    // Gives true for the language already in effect as well, so it does not matter which one the
    // device started with.
    QVERIFY(l10n.setLocale(code));
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Method) {
        continue;
      }
      // There are two sample values of each type, and the call below passes two arguments, so a
      // text with a third value needs both extended.
      QVERIFY(method.parameterCount() <= 2);
      QList<QGenericArgument> arguments;
      QStringList expected;
      for (int p = 0; p < method.parameterCount(); ++p) {
        // Samples are picked by position, not by type: a function taking an integer and then a
        // text gets 73 and "‹second›".
        if (method.parameterType(p) == QMetaType::Int) {
          // QGenericArgument keeps only a pointer, so it must point at the lasting sample and not
          // at a temporary.
          arguments.append(QGenericArgument("int", &kSampleIntegers[p]));
          expected.append(QString::number(kSampleIntegers[p]));
        } else {
          QCOMPARE(method.parameterType(p), int(QMetaType::QString));
          arguments.append(QGenericArgument("QString", &kSampleTexts[p]));
          expected.append(kSampleTexts[p]);
        }
      }
      // Fills up with empty arguments, which invoke takes as not given, so one call serves
      // functions with one value and with two.
      arguments.resize(2);
      QString text;
      // The call must be direct, since a queued one could not give back the text.
      QVERIFY(method.invoke(&l10n, Qt::DirectConnection, Q_RETURN_ARG(QString, text), arguments[0],
                            arguments[1]));
      const QString where =
          code + QStringLiteral(": ") + QLatin1String(method.name()) + QStringLiteral(": ") + text;
      // The samples contain no percent sign, so a placeholder found here is one that was not
      // filled.
      QVERIFY2(placeholders(text).empty(), qPrintable(where));
      for (const QString& value : expected) {
        // This also checks the plain digits: written as "1,234,560", the sample 1234560 would be
        // found zero times.
        QVERIFY2(text.count(value) == 1, qPrintable(where));
      }
    }
  }
}

// English is left out because its texts have a straight apostrophe, as in "Can't be reached from
// your network", which the check for all other languages rejects.
void L10nTest::typography_data() {
  QTest::addColumn<QString>("code");
  for (QStringView code : supportedLocales) {
    if (code != u"en") {
      QTest::newRow(code.toLatin1().constData()) << code.toString();
    }
  }
}

// The marks each language's typography wants, checked over every text.
void L10nTest::typography() {
  QFETCH(QString, code);
  const QChar nbsp(0x00A0);
  const QChar narrowNbsp(0x202F);
  QTranslator compiled;
  QVERIFY(compiled.load(QStringLiteral(":/l10n/app_%1.qm").arg(code)));
  for (const TextKey& key : textKeys()) {
    const QString text = compiled.translate(nullptr, key.id);
    const QString where =
        code + QStringLiteral(": ") + QLatin1String(key.id) + QStringLiteral(": ") + text;
    QVERIFY2(text == text.trimmed() && !text.contains(QStringLiteral("  ")), qPrintable(where));
    QVERIFY2(!text.contains(u'"') && !text.contains(u'\'') && !text.contains(QStringLiteral("...")),
             qPrintable(where));
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text[i];
      // At either end of the text the neighbour is a null character, which equals no space, so a
      // French text that starts with a question mark fails.
      const QChar before = i > 0 ? text[i - 1] : QChar();
      const QChar after = i + 1 < text.size() ? text[i + 1] : QChar();
      if (code == u"fr") {
        // A no-break space before the high marks and inside the guillemets.
        if (c == u'?' || c == u'!' || c == u';' || c == u':') {
          // Either width of no-break space will do here, but inside guillemets only U+00A0 does.
          // The rule has no exception for a colon between digits, so a French text with "10:30"
          // would fail.
          QVERIFY2(before == nbsp || before == narrowNbsp, qPrintable(where));
        }
        if (c == u'«') {
          QVERIFY2(after == nbsp, qPrintable(where));
        }
        if (c == u'»') {
          QVERIFY2(before == nbsp, qPrintable(where));
        }
      } else if (code == u"hy") {
        // The Armenian full stop and question mark, never the Latin ones; a Latin full stop
        // only ends an abbreviation.
        QVERIFY2(c != u'?' && c != u':', qPrintable(where));
        // "ab. cd" passes. A full stop at the end of the text, before a capital or inside a number
        // such as "1.5" fails. The size check comes before text[i + 2] is read.
        if (c == u'.') {
          QVERIFY2(after == u' ' && i + 2 < text.size() && text[i + 2].isLower(),
                   qPrintable(where));
        }
      } else if (code == u"de") {
        QVERIFY2(c != u'«' && c != u'»', qPrintable(where));
      }
    }
    if (code == u"es") {
      // Only the counts are compared, not the order: "¿Listo?" has one of each and passes,
      // "Listo?" has one against none and fails.
      QVERIFY2(text.count(u'?') == text.count(u'¿') && text.count(u'!') == text.count(u'¡'),
               qPrintable(where));
    }
    if (code == u"de") {
      // German opens with „ and closes with “, the mark that opens a quotation in English.
      QVERIFY2(text.count(u'„') == text.count(u'“'), qPrintable(where));
    }
  }
}

// Compares whole sentences, so changing one of these English texts means changing it here too. The
// samples cover plain texts, a single integer, two integers, and an integer with a text.
void L10nTest::englishTextsExactly() {
  const AppLocalizations& en = *lookupAppLocalizations(u"en");
  QCOMPARE(en.localeName(), QStringLiteral("en"));
  QCOMPARE(en.errorRateLimited(60),
           QStringLiteral("Wait 60 seconds before asking for a new code."));
  QCOMPARE(en.devicesUsed(2, 5), QStringLiteral("In use: 2 of 5"));
  QCOMPARE(en.codeAdded(30, QStringLiteral("1 May 2027")),
           QStringLiteral("Days added: 30. Active until 1 May 2027."));
  QCOMPARE(en.latencyMs(85), QStringLiteral("85 ms"));
  QCOMPARE(en.startTrial(3), QStringLiteral("Start 3-day free trial"));
  // Typographic and straight apostrophes, and the ellipsis, as the texts have them.
  QCOMPARE(en.connectFailed(),
           QStringLiteral("Couldn’t connect. Try again or choose another location."));
  QCOMPARE(en.checkServiceFailed(), QStringLiteral("Can't be reached from your network"));
  QCOMPARE(en.checkRunning(), QStringLiteral("Checking…"));
  QCOMPARE(en.telegramWaitText(),
           QStringLiteral("In our bot, tap Start, then “Yes, sign me in”. Then come back here."));
  // The same English text under keys that other languages word differently.
  QCOMPARE(en.download(), en.downloadLabel());
  QCOMPARE(en.signIn(), en.signInTitle());
}

void L10nTest::valuesAreInsertedAsGiven() {
  // Integers in plain digits whatever the default locale; a value is never read as a
  // placeholder itself.
  const QLocale before;
  // German groups digits, so a number written by the default locale would read "1.234.567". The
  // previous default was kept above and is put back at the end.
  QLocale::setDefault(QLocale(QLocale::German));
  const AppLocalizations& en = *lookupAppLocalizations(u"en");
  QCOMPARE(en.latencyMs(1234567), QStringLiteral("1234567 ms"));
  // The text value looks like two placeholders and must come out untouched, with neither value put
  // into it.
  QCOMPARE(en.codeAdded(-1, QStringLiteral("%1 %2")),
           QStringLiteral("Days added: -1. Active until %1 %2."));
  QCOMPARE(en.supportSentEmail(QStringLiteral("a%1b@example.org")),
           QStringLiteral("Sent. We’ll answer by email to a%1b@example.org."));
  QLocale::setDefault(before);
}

void L10nTest::languageInEffect_data() {
  QTest::addColumn<QString>("chosen");  // empty: none chosen
  QTest::addColumn<QStringList>("preferred");
  QTest::addColumn<QString>("expected");
  // Italian is not among supportedLocales, so the search ends at the first of them, German. The
  // row with an empty list ends there in the same way.
  QTest::newRow("only Italian") << QString() << QStringList{"it"} << "de";
  QTest::newRow("Italian then Russian") << QString() << QStringList{"it-IT", "ru"} << "ru";
  QTest::newRow("British English") << QString() << QStringList{"en-GB"} << "en";
  QTest::newRow("American English") << QString() << QStringList{"en-US", "en"} << "en";
  QTest::newRow("nothing preferred") << QString() << QStringList{} << "de";
  QTest::newRow("POSIX name") << QString() << QStringList{"hy_AM.UTF-8"} << "hy";
  QTest::newRow("region code") << QString() << QStringList{"es-419"} << "es";
  // Serbian is skipped as unsupported and the search goes on to the next name, where script and
  // country are dropped.
  QTest::newRow("script") << QString() << QStringList{"sr-Latn-RS", "fr-Latn-CA"} << "fr";
  QTest::newRow("chosen wins") << "fr" << QStringList{"ru"} << "fr";
  // An unsupported choice counts as none at all, so the device's list decides and the fallback is
  // not used.
  QTest::newRow("chosen outside the texts") << "pt" << QStringList{"ru"} << "ru";
}

void L10nTest::languageInEffect() {
  QFETCH(QString, chosen);
  QFETCH(QStringList, preferred);
  QFETCH(QString, expected);
  const std::optional<QString> choice =
      chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
  // Qualified, because inside this class the bare name means the test slot.
  QCOMPARE(kestrune::languageInEffect(choice, preferred), expected);
}

void L10nTest::lookupByLanguageCodeOnly() {
  // Compares pointers: both names must give the very same set, not merely equal texts.
  QCOMPARE(lookupAppLocalizations(u"en-GB"), lookupAppLocalizations(u"en"));
  QCOMPARE(lookupAppLocalizations(u"ru_RU.UTF-8")->localeName(), QStringLiteral("ru"));
  // Goes through the overload that takes a QLocale and turns its language into a code first.
  QCOMPARE(lookupAppLocalizations(QLocale(QLocale::Armenian, QLocale::Armenia))->localeName(),
           QStringLiteral("hy"));
  QCOMPARE(lookupAppLocalizations(u"it"), nullptr);
  // An empty name has an empty language code, which matches no set.
  QCOMPARE(lookupAppLocalizations(u""), nullptr);
  // Deprecated codes read in their current form.
  QCOMPARE(languageCode(u"iw-IL"), QStringLiteral("he"));
  QCOMPARE(languageCode(u"DE-at"), QStringLiteral("de"));
}

void L10nTest::languageTableMatchesTheTexts() {
  std::set<QString> table;
  for (const LanguageName& language : languageTable) {
    const AppLocalizations* texts = lookupAppLocalizations(language.code);
    QVERIFY(texts != nullptr);
    // The table must hold the bare code itself: "en-GB" would find the English set but fail here.
    QCOMPARE(texts->localeName(), language.code.toString());
    QVERIFY(!language.displayName.isEmpty());
    table.insert(language.code.toString());
  }
  std::set<QString> supported;
  for (QStringView code : supportedLocales) {
    supported.insert(code.toString());
  }
  // Compared as sets because the orders differ: the picker starts with English, supportedLocales
  // with the fallback, German.
  QCOMPARE(table, supported);
}

// Loads a small component whose properties are bound to L10n, then switches the language and
// checks that the bindings have followed.
void L10nTest::qmlFollowsTheLanguageInEffect() {
  // Declared before the engine, so it is destroyed after the engine and the object whose bindings
  // read it.
  L10n l10n;
  QVERIFY(l10n.setLocale(u"en"));
  L10n::registerQmlSingleton(&l10n);
  // A bare object as the root, so the test needs no QML module beyond the texts.
  qmlRegisterType<QObject>("L10nTest", 1, 0, "Holder");
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
    import Kestrune.L10n
    import L10nTest
    Holder {
      property string plain: L10n.accessEnded
      property string valued: (L10n.localeName, L10n.errorRateLimited(60))
      property string language: L10n.localeName
      property string keyNamedConnect: L10n.connect
    })",
                    QUrl());
  std::unique_ptr<QObject> object(component.create());
  QVERIFY2(object, qPrintable(component.errorString()));
  QCOMPARE(object->property("plain").toString(), QStringLiteral("Your access has ended"));
  QCOMPARE(object->property("valued").toString(),
           QStringLiteral("Wait 60 seconds before asking for a new code."));
  QCOMPARE(object->property("keyNamedConnect").toString(), QStringLiteral("Connect"));

  // Created after English was set, so it counts only the changes from here on.
  QSignalSpy changed(&l10n, &L10n::languageChanged);
  QVERIFY(l10n.setLocale(u"ru"));
  QCOMPARE(changed.count(), 1);
  const AppLocalizations& ru = *lookupAppLocalizations(u"ru");
  QCOMPARE(object->property("language").toString(), QStringLiteral("ru"));
  QCOMPARE(object->property("plain").toString(), ru.accessEnded());
  // If Russian and English had the same text, the comparisons would pass even with a binding that
  // never updated.
  QVERIFY(ru.accessEnded() != lookupAppLocalizations(u"en")->accessEnded());
  QVERIFY(ru.errorRateLimited(60) != lookupAppLocalizations(u"en")->errorRateLimited(60));
  QCOMPARE(object->property("valued").toString(), ru.errorRateLimited(60));
  QCOMPARE(object->property("keyNamedConnect").toString(), ru.connect());

  QVERIFY(l10n.setLocale(u"ru-RU"));  // the same language: no change
  QVERIFY(!l10n.setLocale(u"it"));    // no texts: the language stays
  // Still the one signal from the switch to Russian: neither of the two calls above sent another.
  QCOMPARE(changed.count(), 1);
  QCOMPARE(l10n.localeName(), QStringLiteral("ru"));
}

// Runs without a GUI application, which is enough because the QML root is a plain QObject.
QTEST_GUILESS_MAIN(L10nTest)
