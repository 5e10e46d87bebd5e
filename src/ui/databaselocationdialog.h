// The choice between a database file and a database on a server, for the open and
// new-database commands: a "File" tab (the file dialog follows) and a "Server" tab.
#pragma once

#include "app/dialogs.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace tenrod {

class DatabaseLocationDialog : public QDialog
{
public:
    explicit DatabaseLocationDialog(const DatabaseLocationRequest& request,
                                    QWidget* parent = nullptr);
    DatabaseLocation location() const;

    QTabWidget* Tabs;
    QLineEdit* EdtHost;
    QSpinBox* EdtPort;
    QLineEdit* EdtDatabase;
    QLineEdit* EdtUser;
    QComboBox* CbxTls;
    QDialogButtonBox* Buttons;

private:
    void updateOk();
};

} // namespace tenrod
