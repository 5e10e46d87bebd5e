// TFrmPlaceholderMain.
#include "ui/placeholdermainwindow.h"

#include "app/versioninfo.h"
#include "language/dmtranslateroot.h"
#include "ui/qtdialogservice.h"

#include <QAction>
#include <QLabel>

TFrmPlaceholderMain::TFrmPlaceholderMain(QWidget* parent)
    : QMainWindow(parent), m_errors(this)
{
    setObjectName(QStringLiteral("FrmVevuMDI"));
    setWindowTitle(rootCaption());
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    setCentralWidget(m_label);
    // The starting size only; the window can still be resized.
    resize(1024, 700);

    auto* help = new QAction(this);
    help->setShortcut(QKeySequence::HelpContents);
    // F1, the platform's help key, is bound through an action added to the window, so it works
    // without any menu.
    connect(help, &QAction::triggered, this, [] { tenrod::openHelp(); });
    addAction(help);

    // The translator calls RefreshLanguage back; without DmTranslateRoot it gets a null
    // dispatcher.
    m_translator = std::make_unique<TRxTranslator>(
        QStringLiteral("FrmVevuMDI"), DmTranslateRoot ? DmTranslateRoot->LangDispatcher() : nullptr,
        [this] { RefreshLanguage(); });
    m_translator->bindProperty(m_label, "text", QStringLiteral("Welcome"));
    // Run once at construction, so the caption is set in the same way as after a later language
    // change.
    RefreshLanguage();
}

TFrmPlaceholderMain::~TFrmPlaceholderMain() = default;

QString TFrmPlaceholderMain::rootCaption()
{
    const TRxApplicationVersionInfo info;
    // "<company> <product>" then two spaces and "v" before the file version.
    return info.CompanyName + u' ' + info.ProductName + QStringLiteral("  v") + info.FileVersion;
}

void TFrmPlaceholderMain::RefreshLanguage()
{
    setWindowTitle(rootCaption());
}
