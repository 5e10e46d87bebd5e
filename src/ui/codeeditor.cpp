// CodeEditor and RSyntaxHighlighter.
#include "ui/codeeditor.h"

#include <QFontDatabase>
#include <QPainter>
#include <QSet>
#include <QTextBlock>

namespace tenrod {

// The gutter only sizes itself and forwards its painting; the editor decides its width and draws
// the numbers.
class CodeEditorGutter : public QWidget
{
public:
    explicit CodeEditorGutter(CodeEditor* editor) : QWidget(editor), m_editor(editor) {}
    // Only the width matters; resizeEvent sets the height to the editor's content height.
    QSize sizeHint() const override { return QSize(m_editor->gutterWidth(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { m_editor->paintGutter(event); }

private:
    CodeEditor* m_editor;
};

namespace {

QFont consoleFont()
{
    // The console's font where it is installed, else the system's fixed-pitch font.
    QFont font(QStringLiteral("Lucida Console"));
    if (!QFontDatabase::families().contains(font.family()))
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // The size is set in points, whichever font was found.
    font.setPointSize(10);
    return font;
}

} // namespace

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    setFont(consoleFont());
    // With no wrapping each block is one row, so the number drawn at a block's top sits on its
    // only line.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab inserts a tab instead of moving the focus.
    setTabChangesFocus(false);
    m_gutter = new CodeEditorGutter(this);
    // A new block count may need one more digit, and so a wider margin.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGutterWidth(); });
    // updateRequest comes on every viewport repaint and scroll; the gutter follows it.
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::updateGutter);
    updateGutterWidth();
}

// The width allows for the digits of the block count, at least three, plus 10 pixels: 57 blocks
// gives 10 + 3 digit widths, 1234 blocks gives 1234, 123, 12, 1, so 10 + 4 digit widths.
int CodeEditor::gutterWidth() const
{
    int digits = 1;
    for (int max = qMax(1, blockCount()); max >= 10; max /= 10)
        ++digits;
    return 10 + fontMetrics().horizontalAdvance(u'9') * qMax(3, digits);
}

void CodeEditor::updateGutterWidth()
{
    setViewportMargins(gutterWidth(), 0, 0, 0);
}

void CodeEditor::updateGutter(const QRect& rect, int dy)
{
    // A scroll (dy not zero) shifts the gutter's pixels with the text; any other update repaints
    // only the same horizontal strip.
    if (dy)
        m_gutter->scroll(0, dy);
    else
        m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    // A repaint of the whole viewport also recomputes the margin, for instance after the font
    // changed.
    if (rect.contains(viewport()->rect()))
        updateGutterWidth();
}

void CodeEditor::resizeEvent(QResizeEvent* event)
{
    // The base class runs first, so contentsRect() already has the new size.
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    m_gutter->setGeometry(QRect(r.left(), r.top(), gutterWidth(), r.height()));
}

void CodeEditor::paintGutter(QPaintEvent* event)
{
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), QColor(0xf0, 0xf0, 0xf0));
    painter.setPen(QColor(0xd0, 0xd0, 0xd0));
    painter.drawLine(m_gutter->width() - 1, event->rect().top(), m_gutter->width() - 1,
                     event->rect().bottom());
    painter.setFont(font());
    QTextBlock block = firstVisibleBlock();
    // Block geometry is in document coordinates; contentOffset() moves it into the viewport's,
    // where the gutter draws.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int current = caretLine();
    // The walk starts at the first visible block and stops once a block's top passes the bottom of
    // the dirty rectangle.
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        // Hidden blocks and blocks wholly above the dirty rectangle get no number, but their
        // height still advances top.
        if (block.isVisible() && top + height >= event->rect().top()) {
            // The line whose block number equals caretLine() is drawn darker than the rest.
            painter.setPen(block.blockNumber() == current ? QColor(0x20, 0x20, 0x20)
                                                          : QColor(0x90, 0x90, 0x90));
            // Numbers are one-based, right-aligned with 6 pixels to spare before the divider line.
            painter.drawText(0, top, m_gutter->width() - 6, fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        }
        block = block.next();
        top += height;
    }
}

// --- RSyntaxHighlighter ---------------------------------------------------

namespace {

// Block states: inside a string that a line break did not end.
enum : int
{
    // -1 is also what previousBlockState() gives for the first block or a block never highlighted,
    // so such a block starts outside any string.
    NoString = -1,
    InDoubleQuote = 1,
    InSingleQuote = 2,
};

const QSet<QString>& rKeywords()
{
    // Built once on first use; T and F count as keywords alongside TRUE and FALSE.
    static const QSet<QString> words{QStringLiteral("if"),
                                     QStringLiteral("else"),
                                     QStringLiteral("repeat"),
                                     QStringLiteral("while"),
                                     QStringLiteral("function"),
                                     QStringLiteral("for"),
                                     QStringLiteral("in"),
                                     QStringLiteral("next"),
                                     QStringLiteral("break"),
                                     QStringLiteral("return"),
                                     QStringLiteral("TRUE"),
                                     QStringLiteral("FALSE"),
                                     QStringLiteral("NULL"),
                                     QStringLiteral("Inf"),
                                     QStringLiteral("NaN"),
                                     QStringLiteral("NA"),
                                     QStringLiteral("NA_integer_"),
                                     QStringLiteral("NA_real_"),
                                     QStringLiteral("NA_character_"),
                                     QStringLiteral("library"),
                                     QStringLiteral("require"),
                                     QStringLiteral("source"),
                                     QStringLiteral("T"),
                                     QStringLiteral("F")};
    return words;
}

bool isNameStart(QChar c)
{
    // Digits cannot start a name; a dot followed by a digit is caught by the number branch first,
    // since it is tested earlier.
    return c.isLetter() || c == u'.' || c == u'_';
}

} // namespace

RSyntaxHighlighter::RSyntaxHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    m_keyword.setForeground(QColor(0x00, 0x00, 0xa0));
    m_keyword.setFontWeight(QFont::Bold);
    // Each format carries its name in UserProperty so that formatName can tell which kind a span
    // of text received.
    m_keyword.setProperty(QTextFormat::UserProperty, QStringLiteral("keyword"));
    m_number.setForeground(QColor(0x80, 0x00, 0x80));
    m_number.setProperty(QTextFormat::UserProperty, QStringLiteral("number"));
    m_string.setForeground(QColor(0x00, 0x80, 0x00));
    m_string.setProperty(QTextFormat::UserProperty, QStringLiteral("string"));
    m_comment.setForeground(QColor(0x80, 0x80, 0x80));
    m_comment.setFontItalic(true);
    m_comment.setProperty(QTextFormat::UserProperty, QStringLiteral("comment"));
    m_operator.setForeground(QColor(0xa0, 0x40, 0x00));
    m_operator.setProperty(QTextFormat::UserProperty, QStringLiteral("operator"));
    m_prompt.setForeground(QColor(0xc0, 0x00, 0x00));
    m_prompt.setFontWeight(QFont::Bold);
    m_prompt.setProperty(QTextFormat::UserProperty, QStringLiteral("prompt"));
}

QString RSyntaxHighlighter::formatName(const QTextCharFormat& format)
{
    return format.property(QTextFormat::UserProperty).toString();
}

void RSyntaxHighlighter::setConsoleMode(bool console)
{
    // The whole document is highlighted again only when the mode really changes.
    if (m_console == console)
        return;
    m_console = console;
    rehighlight();
}

void RSyntaxHighlighter::highlightBlock(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    // The state is reset for every block, so a block only passes an open string on when the scan
    // below sets it again.
    setCurrentBlockState(NoString);
    const bool prompted =
        text.startsWith(QLatin1String("> ")) || text.startsWith(QLatin1String("+ "));
    // In console mode only input lines beginning with "> " or "+ " are coloured; output lines stay
    // plain.
    if (m_console && !prompted)
        return;

    // A string left open by the line above goes on here.
    const int previous = previousBlockState();
    // A string left open carries over only outside console mode; there, a "+ " line after an open
    // string continues the string instead of showing a prompt.
    if (!m_console && (previous == InDoubleQuote || previous == InSingleQuote)) {
        const QChar quote = previous == InDoubleQuote ? u'"' : u'\'';
        // A backslash skips the next character, so an escaped quote does not close the string; a
        // backslash at the end jumps past n, which the test below also catches.
        while (i < n && text[i] != quote)
            i += text[i] == u'\\' ? 2 : 1;
        if (i >= n) {
            setFormat(0, int(n), m_string);
            setCurrentBlockState(previous);
            return;
        }
        ++i;
        setFormat(0, int(i), m_string);
    } else if (prompted) {
        // Only the prompt sign is coloured; the scan resumes after the blank.
        setFormat(0, 1, m_prompt);
        i = 2;
    }

    while (i < n) {
        const QChar c = text[i];
        // A hash outside a string turns the rest of the line into a comment.
        if (c == u'#') {
            setFormat(int(i), int(n - i), m_comment);
            return;
        }
        if (c == u'"' || c == u'\'') {
            const qsizetype start = i++;
            while (i < n && text[i] != c)
                i += text[i] == u'\\' ? 2 : 1;
            // An unclosed string colours the rest of the line and marks the block, so for x <-
            // "abc the next line's text up to its first double quote is coloured as string too.
            if (i >= n) {
                setFormat(int(start), int(n - start), m_string);
                setCurrentBlockState(c == u'"' ? InDoubleQuote : InSingleQuote);
                return;
            }
            ++i;
            setFormat(int(start), int(i - start), m_string);
            continue;
        }
        // The number runs over letters, digits and dots, so 1e5, 0x1F, 10L and 1.5 are each one
        // token.
        if (c.isDigit() || (c == u'.' && i + 1 < n && text[i + 1].isDigit())) {
            const qsizetype start = i;
            while (i < n && (text[i].isLetterOrNumber() || text[i] == u'.'))
                ++i;
            setFormat(int(start), int(i - start), m_number);
            continue;
        }
        if (isNameStart(c)) {
            const qsizetype start = i;
            while (i < n && (text[i].isLetterOrNumber() || text[i] == u'.' || text[i] == u'_'))
                ++i;
            // Only keywords are coloured; other names are skipped whole, so x.TRUE never shows
            // TRUE as a keyword.
            if (rKeywords().contains(text.mid(start, i - start)))
                setFormat(int(start), int(i - start), m_keyword);
            continue;
        }
        // The three-character arrows must be tested first: otherwise "->>" would match "->" and
        // leave ">" plain, and "<<-" would colour only its last two signs.
        if (text.mid(i, 3) == QLatin1String("<<-") || text.mid(i, 3) == QLatin1String("->>")) {
            setFormat(int(i), 3, m_operator);
            i += 3;
            continue;
        }
        if (text.mid(i, 2) == QLatin1String("<-") || text.mid(i, 2) == QLatin1String("->") ||
            text.mid(i, 2) == QLatin1String("|>")) {
            setFormat(int(i), 2, m_operator);
            i += 2;
            continue;
        }
        // Any other character is skipped and keeps the default format.
        ++i;
    }
}

} // namespace tenrod
