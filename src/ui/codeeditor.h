// The code editor control of the statistics console: a plain-text area in a
// fixed-pitch font with line numbers in a gutter, and the syntax highlighter for R.
#pragma once

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace tenrod {

class CodeEditor : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit CodeEditor(QWidget* parent = nullptr);

    // Width the gutter needs for the highest line number.
    int gutterWidth() const;
    // Line (0-based block number) and column of the caret.
    int caretLine() const { return textCursor().blockNumber(); }
    int caretColumn() const { return textCursor().positionInBlock(); }
    bool caretOnLastLine() const { return caretLine() == blockCount() - 1; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CodeEditorGutter;
    void paintGutter(QPaintEvent* event);
    void updateGutterWidth();
    void updateGutter(const QRect& rect, int dy);

    QWidget* m_gutter = nullptr;
};

// Colours R code: keywords and constants, numbers, strings, comments, assignment
// arrows, and the "> " / "+ " prompts at the start of console lines.
class RSyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit RSyntaxHighlighter(QTextDocument* document);

    // Format names as used by formatAt, for tests and the screenshot: "keyword",
    // "number", "string", "comment", "operator", "prompt", or empty.
    static QString formatName(const QTextCharFormat& format);

    // In a console only the lines after a prompt are R code; the interpreter's output
    // (report prose with its apostrophes and words such as "for") stays plain.
    bool consoleMode() const { return m_console; }
    void setConsoleMode(bool console);

protected:
    void highlightBlock(const QString& text) override;

private:
    QTextCharFormat m_keyword;
    QTextCharFormat m_number;
    QTextCharFormat m_string;
    QTextCharFormat m_comment;
    QTextCharFormat m_operator;
    QTextCharFormat m_prompt;
    bool m_console = false;
};

} // namespace tenrod
