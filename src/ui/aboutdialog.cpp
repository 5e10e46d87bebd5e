// AboutDialog and AboutBoxDialog.
#include "ui/aboutdialog.h"

#include "ui/uiresources.h"

#include <QApplication>
#include <QLabel>
#include <memory>

namespace tenrod {

namespace {
// Sizes are set in pixels, not points, so the text matches the fixed pixel positions of the labels
// below.
QFont pixelFont(int pixels, bool bold = false, bool condensed = false)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    if (condensed)
        f.setStretch(QFont::Condensed);
    return f;
}

// The labels are placed by absolute position, with no layout; their text is forced to black
// because the panel is painted white whatever the palette says.
QLabel* placedLabel(QWidget* parent, const char* name, int left, int top, const QFont& font)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->move(left, top);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(p);
    return label;
}
} // namespace

AboutDialog::AboutDialog(QWidget* parent, const ApplicationVersionInfo& info)
    : ModalForm(QStringLiteral("FrmDialogAbout"), parent), m_info(info)
{
    // Each translate call pairs a text key with a default text and a setter that receives the
    // translated text.
    translate(QStringLiteral("Caption"), QStringLiteral("About"),
              [this](const QString& t) { setWindowTitle(t); });
    translate(QStringLiteral("Hint"), QStringLiteral("About..."),
              [this](const QString& t) { setToolTip(t); });
    // The cancel action (Escape, the close box) has no button here.
    ActModalCancel->setVisible(false);

    // Without this attribute a plain widget does not paint the style sheet's background and
    // border.
    PanClient->setAttribute(Qt::WA_StyledBackground);
    PanClient->setStyleSheet(
        QStringLiteral("#PanClient { background: white; border: 1px solid #c8ccd2; }"));

    // The icon takes the 48-pixel square at the top left; the labels start at x 72, to its right.
    ImgIcon = new QLabel(PanClient);
    ImgIcon->setObjectName(QStringLiteral("ImgIcon"));
    ImgIcon->setGeometry(9, 9, 48, 48);
    ImgIcon->setAlignment(Qt::AlignCenter);

    LblNameCompany = placedLabel(PanClient, "LblNameCompany", 72, 8, pixelFont(17, true, true));
    LblNameFile = placedLabel(PanClient, "LblNameFile", 72, 30, pixelFont(29, true, true));
    LblFileVersion = placedLabel(PanClient, "LblFileVersion", 72, 65, pixelFont(14));
    LblCopyright = placedLabel(PanClient, "LblCopyright", 72, 98, pixelFont(11));
    translate(QStringLiteral("LblNameCompany.Caption"), QStringLiteral("NameFile"),
              [this](const QString& t) { LblNameCompany->setText(t); });
    translate(QStringLiteral("LblNameFile.Caption"), QStringLiteral("NameFile"),
              [this](const QString& t) { LblNameFile->setText(t); });
    translate(QStringLiteral("LblFileVersion.Caption"), QStringLiteral("Version"),
              [this](const QString& t) { LblFileVersion->setText(t); });
    translate(QStringLiteral("LblCopyright.Caption"), QStringLiteral("Copyright"),
              [this](const QString& t) { LblCopyright->setText(t); });
    // The translated word is kept rather than shown; applyVersionInfo puts it, a blank and
    // ProductVersion together in the version label.
    translate(QStringLiteral("SVersion"), QStringLiteral("Version"),
              [this](const QString& t) { m_versionPrefix = t; });

    // This is only the starting size; applyVersionInfo widens the dialog when a product name is
    // known.
    setFixedSize(321, 147);
    applyVersionInfo();
}

void AboutDialog::RefreshLanguage()
{
    // The translated design texts come back on a language change; the version
    // information wins over them again.
    applyVersionInfo();
}

void AboutDialog::applyVersionInfo()
{
    ImgIcon->setPixmap(applicationIconPixmap(48));
    // The labels are first sized to the translated design texts; the non-empty version fields then
    // replace those texts and the labels are sized again.
    for (QLabel* l : {LblNameCompany, LblFileVersion, LblCopyright})
        l->adjustSize();
    // An empty field leaves the translated design text in place.
    if (!m_info.CompanyName.isEmpty())
        LblNameCompany->setText(m_info.CompanyName);
    if (!m_info.LegalCopyright.isEmpty())
        LblCopyright->setText(m_info.LegalCopyright);
    if (!m_info.ProductVersion.isEmpty())
        LblFileVersion->setText(m_versionPrefix + u' ' + m_info.ProductVersion);
    for (QLabel* l : {LblNameCompany, LblFileVersion, LblCopyright})
        l->adjustSize();
    if (!m_info.ProductName.isEmpty()) {
        LblNameFile->setText(m_info.ProductName);
        LblNameFile->adjustSize();
        // The dialog is made wide enough for the name plus 100 pixels of margin, but never
        // narrower than 350: a 240-pixel name at x 72 gives 412, a 100-pixel name gives 172 and so
        // 350.
        const int width = qMax(350, LblNameFile->x() + LblNameFile->width() + 100);
        setFixedSize(width, 147);
    } else {
        // Without a product name the dialog keeps the width it already has.
        LblNameFile->adjustSize();
    }
}

void AboutBoxDialog::Execute()
{
    // The unique_ptr deletes the box when Execute returns, also when exec() throws.
    std::unique_ptr<AboutDialog> box(Form::create<AboutDialog>(QApplication::activeWindow()));
    box->exec();
}

} // namespace tenrod
