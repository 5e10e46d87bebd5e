// The statistics console page with the fake interpreter of tests/statistics: the key
// rules around the input mark, Enter and the history, the trimming of old output,
// the page's commands, and script files through scripted file dialogs.
#include "clinical_ui/statisticspage.h"

#include "app/dialogs.h"
#include "language/languagemodule.h"
#include "statistics/processrunner.h"
#include "support/testenv.h"
#include "ui/codeeditor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextBlock>
#include <QtTest/QTest>
#include <memory>

using namespace tenrod;

namespace {

// Path of the fake interpreter script; the PATH helper below links it under the name R so that the
// page finds it when it looks up R.
const QString FakeR = QStringLiteral(TENROD_SOURCE_DIR "/tests/statistics/fake_r.sh");

// Gives an empty string when the file can't be opened, so a check against expected content also
// fails when the file is missing.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A failed open records a fatal failure and returns from this helper only; the calling test goes
// on.
void writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// Puts a folder holding only "R" (the fake, or nothing) first on the PATH.
class PathWithR
{
public:
    // m_saved is filled before m_folder because it is declared first, so the PATH is captured
    // before anything here changes it.
    explicit PathWithR(bool withFake)
        : m_saved(qgetenv("PATH")), m_folder(test::freshFolder("fake-r-bin"))
    {
        // The symlink is named R, the name the page looks up on the PATH.
        if (withFake)
            QFile::link(FakeR, m_folder + "/R");
        // Without the fake, the PATH holds no R at all.
        qputenv(
            "PATH",
            (withFake ? m_folder + ":" + QString::fromLocal8Bit(m_saved) : m_folder).toLocal8Bit());
    }
    // Puts back the PATH seen at construction. With a second instance inside a test, the inner one
    // is destroyed first and restores the fake-first PATH, then the fixture's own instance
    // restores the original.
    ~PathWithR() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
    QString m_folder;
};

class EditorRTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        page.reset(Form::create<StatisticsPage>());
        page->resize(800, 600);
        page->show();
    }
    void TearDown() override
    {
        if (page->isRunning()) {
            page->ActRDisconnect->trigger();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isRunning(); }, 10000));
        }
        page.reset();
    }

    QString text() const { return page->Memo->toPlainText(); }
    QString lastLine() const { return page->Memo->document()->lastBlock().text(); }
    // Waits until the console rests at a prompt: the text ends with "> " and nothing
    // more arrives for a while.
    bool waitForPrompt(int ms = 15000)
    {
        // The quiet clock starts now, so a console already resting at a prompt is reported after
        // about 300 ms without any change.
        QString before = text();
        QElapsedTimer still;
        still.start();
        return QTest::qWaitFor(
            [&] {
                const QString now = text();
                if (now != before) {
                    before = now;
                    still.restart();
                }
                // Requiring 300 ms with no new text keeps a prompt that is followed at once by
                // more output from counting as the end.
                return now.endsWith("> ") && still.elapsed() >= 300;
            },
            ms);
    }
    void connectFake()
    {
        page->ActRConnect->trigger();
        ASSERT_TRUE(page->isRunning());
        // The start-up command's echo is awaited before the prompt, so the prompt that ends the
        // start-up is the one waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return text().contains("useLanguage"); }, 15000));
        ASSERT_TRUE(waitForPrompt());
        ASSERT_TRUE(text().startsWith("Fake R for the runner tests"));
    }
    void type(const QString& keys) { QTest::keyClicks(page->Memo, keys); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(page->Memo, k, m);
    }
    void caretTo(int position)
    {
        QTextCursor c = page->Memo->textCursor();
        c.setPosition(position);
        page->Memo->setTextCursor(c);
    }

    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    // Declared before page, so the page is destroyed before this member puts the PATH back.
    PathWithR path{true};
    std::unique_ptr<StatisticsPage> page;
};

TEST_F(EditorRTest, EnterSendsFromTheMarkAndOldTextStaysReadOnly)
{
    connectFake();
    // No database: the set-up never connects the package.
    EXPECT_FALSE(text().contains("connect(")) << text().toStdString();
    EXPECT_TRUE(text().contains("useLanguage(\"us\")")) << text().toStdString();
    EXPECT_FALSE(text().contains(ProcessRunner::OutputMarker));
    // The input mark sits on the last block, just after the two characters of "> ".
    ASSERT_EQ(page->MarkLine(), page->Memo->blockCount() - 1);
    ASSERT_EQ(page->MarkColumn(), 2);

    type("1+1");
    EXPECT_EQ(lastLine(), "> 1+1");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitForPrompt());
    EXPECT_TRUE(text().endsWith("> 1+1\n[1] 2\n> ")) << text().toStdString();
    // The result appears once, so the command's output is not echoed twice.
    EXPECT_EQ(text().count("[1] 2"), 1);
    EXPECT_EQ(page->History(), QStringList{"1+1"});

    // Before the mark nothing can be typed or deleted, and Left stops at the mark.
    const QString before = text();
    // From column 0 typing and Delete change nothing; Home on the last line also lands before the
    // mark, because the "y" typed there is refused as well.
    caretTo(0);
    type("x");
    key(Qt::Key_Delete);
    EXPECT_EQ(text(), before);
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Home);
    type("y");
    EXPECT_EQ(text(), before);
    key(Qt::Key_End);
    // Backspace at the mark deletes nothing and Left leaves the caret at the mark, which is the
    // end of the text.
    key(Qt::Key_Backspace);
    key(Qt::Key_Left);
    EXPECT_EQ(text(), before);
    EXPECT_EQ(page->Memo->textCursor().position(), text().size());

    // Enter in old output only brings the caret back to the mark.
    type("sum(1,2)");
    // Enter with the caret inside old output is only a move: the caret lands on the mark
    // (before.size()), nothing is sent, and the 700 ms wait shows no reply and no new history
    // entry.
    caretTo(3);
    key(Qt::Key_Return);
    EXPECT_EQ(page->Memo->textCursor().position(), before.size());
    QTest::qWait(700);
    EXPECT_EQ(text(), before + "sum(1,2)");
    EXPECT_EQ(page->History(), QStringList{"1+1"});

    // A continuation prompt is a prompt: the command is completed on the last line.
    key(Qt::Key_End, Qt::ControlModifier);
    // Eight Backspaces remove the eight characters of "sum(1,2)" and leave the bare prompt.
    for (int i = 0; i < 8; ++i)
        key(Qt::Key_Backspace);
    EXPECT_EQ(lastLine(), "> ");
    type("sum(1,");
    key(Qt::Key_Return);
    // The unfinished "sum(1," gets the "+ " prompt, and the mark moves to column 2 of that line so
    // "2)" is read as the rest of the command.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text().endsWith("\n+ "); }, 10000));
    EXPECT_EQ(page->MarkColumn(), 2);
    type("2)");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitForPrompt());
    EXPECT_TRUE(text().endsWith("> sum(1,\n+ 2)\n[1] 3\n> ")) << text().toStdString();
}

TEST_F(EditorRTest, UpAndDownBrowseTheHistory)
{
    connectFake();
    for (const QString command : {"1+1", "sum(1,2)"}) {
        type(command);
        key(Qt::Key_Return);
        ASSERT_TRUE(waitForPrompt());
    }
    type("ab");
    // With history {"1+1", "sum(1,2)"}, Up shows the newest first; a third Up stays on the oldest.
    const QStringList expected{"> sum(1,2)", "> 1+1", "> 1+1"};
    for (const QString& line : expected) {
        key(Qt::Key_Up);
        EXPECT_EQ(lastLine(), line);
        EXPECT_EQ(page->Memo->textCursor().position(), text().size());
    }
    key(Qt::Key_Down);
    EXPECT_EQ(lastLine(), "> sum(1,2)");
    key(Qt::Key_Down);
    // Coming down past the newest entry gives back the unsent "ab" and position 0; one more Down
    // changes nothing.
    EXPECT_EQ(lastLine(), "> ab"); // what was typed comes back
    EXPECT_EQ(page->HistoryPosition(), 0);
    key(Qt::Key_Down);
    EXPECT_EQ(lastLine(), "> ab");

    // Any other key ends browsing; a recalled command is sent like a typed one.
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    // Typing while browsing ends it, so the next Up starts again from the newest entry, and
    // sending a repeated command adds it to the history a second time.
    type("0");
    EXPECT_EQ(page->HistoryPosition(), 0);
    key(Qt::Key_Up);
    EXPECT_EQ(lastLine(), "> sum(1,2)");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitForPrompt());
    EXPECT_TRUE(text().endsWith("> sum(1,2)\n[1] 3\n> ")) << text().toStdString();
    EXPECT_EQ(page->History(), (QStringList{"1+1", "sum(1,2)", "sum(1,2)"}));
}

TEST_F(EditorRTest, LongOutputIsTrimmedTo499Lines)
{
    connectFake();
    struct Case
    {
        int lines; // lines in the area after the output
        int kept;
    };
    for (const Case c : {Case{1000, 1000}, Case{1001, 499}}) {
        page->Memo->setPlainText("> ");
        page->SetInputMark();
        QString output;
        for (int i = 2; i < c.lines; ++i)
            output += QStringLiteral("\nline %1").arg(i);
        output += "\n> ";
        // Emitted directly so the page handles the text as if the runner had read it, without the
        // interpreter taking part.
        emit page->Runner()->rawOutput(output, true);
        EXPECT_EQ(page->Memo->blockCount(), c.kept) << c.lines;
        EXPECT_EQ(lastLine(), "> ");
        EXPECT_EQ(page->Memo->document()->findBlockByNumber(c.kept - 2).text(),
                  QStringLiteral("line %1").arg(c.lines - 1));
        EXPECT_EQ(page->MarkLine(), c.kept - 1);
        EXPECT_EQ(page->MarkColumn(), 2);
    }
    // The trimmed console still takes commands.
    type("1+1");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitForPrompt());
    EXPECT_TRUE(text().endsWith("> 1+1\n[1] 2\n> "));
}

TEST_F(EditorRTest, PageCommandsSendTheirCommandsShown)
{
    connectFake();
    // Enabled states are refreshed only by this update, so it runs before each check.
    page->ActionsUpdate();
    EXPECT_FALSE(page->ActRConnect->isEnabled());
    ASSERT_TRUE(page->ActRProgram->isEnabled());
    page->ActRProgram->trigger();
    ASSERT_TRUE(waitForPrompt());
    EXPECT_TRUE(text().endsWith("\n> report()\n[echo] report()\n> ")) << text().toStdString();

    // The apostrophe in the name checks the quoting of the sourced path: it must appear as \'
    // inside source('...').
    const QString script = test::freshFolder("scripts") + "/it's.r";
    writeFile(script, "1+1\n");
    dialogs.queueFile(script);
    page->ActRSource->trigger();
    ASSERT_EQ(dialogs.fileRequests.size(), 1);
    EXPECT_EQ(dialogs.fileRequests[0].title, "Select R Report...");
    // A filter is a description, a bar, then the patterns separated by semicolons.
    EXPECT_EQ(dialogs.fileRequests[0].filters.first(), "R files (*.r,*.snw)|*.r;*.snw");
    ASSERT_TRUE(waitForPrompt());
    const QString sourced = "source('" + QString(script).replace("'", "\\'") + "')";
    EXPECT_TRUE(text().contains("\n> " + sourced + "\n")) << text().toStdString();

    page->ActRDisconnect->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isRunning(); }, 10000));
    page->ActionsUpdate();
    EXPECT_TRUE(page->ActRConnect->isEnabled());
    EXPECT_FALSE(page->ActRProgram->isEnabled());
    EXPECT_FALSE(page->ActRDisconnect->isEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(EditorRTest, ConnectWithoutInterpreterWarnsAndStartsNothing)
{
    PathWithR noR(false);
    page->Memo->setPlainText("kept");
    page->ActRConnect->trigger();
    EXPECT_FALSE(page->isRunning());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
    // The warning comes before any start, and the console text stays as it was.
    EXPECT_EQ(dialogs.messages[0].text, "The R Statistical engine path (.../bin/R) is incorrect.");
    EXPECT_EQ(text(), "kept");
}

TEST_F(EditorRTest, ScriptsOpenSaveAndRefuseWhatTheyMust)
{
    const QString folder = test::freshFolder("script-files");
    const QString first = folder + "/first.txt";
    const QString second = folder + "/second.txt";
    writeFile(first, "x <- 1\nprint(x)\n");

    dialogs.queueFile(first);
    ASSERT_TRUE(page->OpenScript());
    EXPECT_EQ(text(), "x <- 1\nprint(x)\n");
    EXPECT_EQ(page->FileName(), first);

    // Without an interpreter the area is a script editor; Enter makes new lines.
    key(Qt::Key_End, Qt::ControlModifier);
    type("y <- 2");
    key(Qt::Key_Return);
    EXPECT_EQ(text(), "x <- 1\nprint(x)\ny <- 2\n");

    // Opening another file first offers to save: Cancel keeps everything.
    dialogs.queueAnswer(MsgButton::Cancel);
    // After Cancel no file dialog follows: the single file request is the one from the first open.
    EXPECT_FALSE(page->OpenScript());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "Save changes to " + first + "?");
    EXPECT_EQ(dialogs.messages[0].buttons, YesNoCancel);
    EXPECT_TRUE(dialogs.fileRequests.size() == 1);

    // Save As onto an existing file asks; No writes nothing.
    writeFile(second, "old");
    dialogs.clear();
    dialogs.queueFile(second);
    dialogs.queueAnswer(MsgButton::No);
    // No to the replace question makes Save As fail and leaves the existing file's content as it
    // was.
    EXPECT_FALSE(page->SaveScriptAs());
    EXPECT_EQ(readFile(second), "old");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "The file " + second + " already exists. Do you want to replace it?");
    dialogs.queueFile(second);
    dialogs.queueAnswer(MsgButton::Yes);
    ASSERT_TRUE(page->SaveScriptAs());
    EXPECT_EQ(readFile(second), "x <- 1\nprint(x)\ny <- 2\n");
    EXPECT_EQ(page->FileName(), second);
    // A successful Save As switches FileName to the new file and clears the modified flag.
    EXPECT_FALSE(page->Memo->document()->isModified());

    // Ctrl+S writes the current file.
    type("z");
    // Ctrl+S writes to FileName, now the second file; the first keeps its older content.
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readFile(second), "x <- 1\nprint(x)\ny <- 2\nz");
    EXPECT_EQ(first, folder + "/first.txt");
    EXPECT_EQ(readFile(first), "x <- 1\nprint(x)\n");

    // A missing file is named; a read-only file opens read-only and is not written.
    dialogs.clear();
    dialogs.queueFile(folder + "/missing.txt");
    EXPECT_FALSE(page->OpenScript());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "File " + folder + "/missing.txt doesn't exist.");
    // Owner read-only permission makes the next open set the editor read-only, so typing is
    // ignored and a save is refused with a warning.
    QFile::setPermissions(first, QFile::ReadOwner);
    dialogs.clear();
    dialogs.queueFile(first);
    ASSERT_TRUE(page->OpenScript());
    EXPECT_TRUE(page->Memo->isReadOnly());
    type("w");
    EXPECT_EQ(text(), "x <- 1\nprint(x)\n");
    EXPECT_FALSE(page->SaveScript());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, "This file exists with the read-only attribute: " + first +
                                            ". Please use a different file name.");
    // Write permission is given back to the owner before the test ends.
    QFile::setPermissions(first, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(EditorRTest, TextsFollowTheLanguage)
{
    EXPECT_EQ(page->ActRSource->text(), "Run R File...");
    EXPECT_EQ(page->ActRProgram->text(), "Run Program");
    translateRoot.LangDispatcher()->setActiveLanguage(Language::French);
    EXPECT_EQ(page->ActRSource->text(), QStringLiteral("Ex\u00e9cuter un fichier R..."));
    EXPECT_EQ(page->ActRConnect->text(), "Connecter");
    EXPECT_TRUE(page->missingTranslations().isEmpty())
        << page->missingTranslations().join(", ").toStdString();

    // The console's messages too.
    page->Memo->insertPlainText("x");
    dialogs.queueAnswer(MsgButton::Cancel);
    EXPECT_FALSE(page->OpenScript());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Enregistrer les modifications de Sans titre\u00a0?"));
}

TEST(RHighlighter, ColoursTheKindsOfRText)
{
    CodeEditor editor;
    // The highlighter gets the document as its parent, which owns it from here on.
    auto* highlighter = new RSyntaxHighlighter(editor.document());
    editor.setPlainText("> x <- if (TRUE) 3.5 else 'a' # note");
    highlighter->rehighlight();
    const QTextBlock block = editor.document()->firstBlock();
    // Gives the format name of the first range covering the column, or an empty string when none
    // covers it.
    auto kindAt = [&](int column) {
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (column >= r.start && column < r.start + r.length)
                return RSyntaxHighlighter::formatName(r.format);
        return QString();
    };
    // In "> x <- if (TRUE) 3.5 else 'a' # note", column 2 is the plain x, 11 is inside TRUE, 26
    // the opening quote and 31 the space after #.
    const QList<std::pair<int, QString>> cases{{0, "prompt"},  {2, ""},         {4, "operator"},
                                               {7, "keyword"}, {11, "keyword"}, {17, "number"},
                                               {26, "string"}, {31, "comment"}};
    for (const auto& [column, kind] : cases)
        EXPECT_EQ(kindAt(column), kind) << column;

    // In a console, output lines are prose: no keyword, and an apostrophe opens no string.
    highlighter->setConsoleMode(true);
    // The output line holds "for", an apostrophe and 12, yet gets no formats at all; only the line
    // starting with "> " is coloured, ending on the string 'a'.
    editor.setPlainText("Adapted to l'antibiogram for 12\n> x <- 'a'");
    const QTextBlock output = editor.document()->firstBlock();
    EXPECT_TRUE(output.layout()->formats().isEmpty());
    const QTextBlock command = output.next();
    ASSERT_FALSE(command.layout()->formats().isEmpty());
    EXPECT_EQ(RSyntaxHighlighter::formatName(command.layout()->formats().last().format), "string");
}

} // namespace
