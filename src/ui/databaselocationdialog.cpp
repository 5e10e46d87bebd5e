// DatabaseLocationDialog.
#include "ui/databaselocationdialog.h"

#include "app/messages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tenrod {

// Builds a two-tab dialog: the File tab holds only a hint, and the Server tab starts from the
// values in request.server. The OK button is enabled or disabled again whenever the tab changes or
// the host or database text changes.
DatabaseLocationDialog::DatabaseLocationDialog(const DatabaseLocationRequest& request,
                                               QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DatabaseLocationDialog"));
    setWindowTitle(request.title);
    Tabs = new QTabWidget(this);

    auto* filePage = new QWidget(Tabs);
    auto* fileLayout = new QVBoxLayout(filePage);
    auto* fileHint = new QLabel(SServerFileNext, filePage);
    fileHint->setWordWrap(true);
    fileLayout->addWidget(fileHint);
    fileLayout->addStretch();
    Tabs->addTab(filePage, SFile);

    auto* serverPage = new QWidget(Tabs);
    // The form layout sizes the label column to the longest label of the language.
    auto* form = new QFormLayout(serverPage);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    EdtHost = new QLineEdit(request.server.host, serverPage);
    EdtHost->setObjectName(QStringLiteral("EdtHost"));
    EdtPort = new QSpinBox(serverPage);
    EdtPort->setObjectName(QStringLiteral("EdtPort"));
    // Allows only TCP port numbers. QSpinBox clamps values outside the range, so a request port of
    // 0 shows as 1.
    EdtPort->setRange(1, 65535);
    EdtPort->setValue(request.server.port);
    EdtDatabase = new QLineEdit(request.server.database, serverPage);
    EdtDatabase->setObjectName(QStringLiteral("EdtDatabase"));
    EdtUser = new QLineEdit(request.server.user, serverPage);
    EdtUser->setObjectName(QStringLiteral("EdtUser"));
    form->addRow(SServerHost, EdtHost);
    form->addRow(SServerPort, EdtPort);
    form->addRow(SServerDatabase, EdtDatabase);
    CbxTls = new QComboBox(serverPage);
    CbxTls->setObjectName(QStringLiteral("CbxTls"));
    // The first choice leaves TLS to the workstation's environment (PGSSLMODE).
    CbxTls->addItem(SServerTlsDefault, QString());
    CbxTls->addItem(SServerTlsVerifyFull, QStringLiteral("verify-full"));
    CbxTls->addItem(SServerTlsRequire, QStringLiteral("require"));
    CbxTls->addItem(SServerTlsDisable, QStringLiteral("disable"));
    // findData returns -1 when sslMode matches none of the item data values, and std::max turns
    // that into index 0, the environment default. For example, "prefer" gives -1, which becomes 0.
    CbxTls->setCurrentIndex(std::max(0, CbxTls->findData(request.server.sslMode)));
    form->addRow(SServerUser, EdtUser);
    form->addRow(SServerTls, CbxTls);
    Tabs->addTab(serverPage, SServer);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Tabs);
    layout->addWidget(Buttons);

    // Only host and database are watched because updateOk checks nothing else: the port always
    // holds a value in range, and the user name is never checked.
    for (QLineEdit* edit : {EdtHost, EdtDatabase})
        connect(edit, &QLineEdit::textChanged, this, [this] { updateOk(); });
    // Switching tabs re-checks the button, because on the File tab OK is always enabled.
    connect(Tabs, &QTabWidget::currentChanged, this, [this] { updateOk(); });
    // The first call sets the button state before the dialog is shown, since no signal has fired
    // yet.
    updateOk();
    setMinimumWidth(420);
}

void DatabaseLocationDialog::updateOk()
{
    // Index 1 is the Server tab because it was added second.
    const bool server = Tabs->currentIndex() == 1;
    // Whitespace counts as empty: a host of "   " trims to "" and disables OK.
    Buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(!server || (!EdtHost->text().trimmed().isEmpty() &&
                                 !EdtDatabase->text().trimmed().isEmpty()));
}

DatabaseLocation DatabaseLocationDialog::location() const
{
    DatabaseLocation out;
    // Uses the same index test as updateOk to tell the Server tab from the File tab.
    out.server = Tabs->currentIndex() == 1;
    // The server fields are filled even when the File tab was chosen, with the text exactly as
    // typed (not trimmed). The TLS entry is the item's data string, so the default choice gives an
    // empty string.
    out.fields = {EdtHost->text(), EdtPort->value(), EdtDatabase->text(), EdtUser->text(),
                  CbxTls->currentData().toString()};
    return out;
}

} // namespace tenrod
