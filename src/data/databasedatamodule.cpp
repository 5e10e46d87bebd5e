// DatabaseDataModule.
#include "data/databasedatamodule.h"

namespace tenrod {

// The database member gets the module as its parent and the name DAODatabase.
DatabaseDataModule::DatabaseDataModule(const QString& name, QObject* parent)
    : DataModule(name, parent), m_database(this)
{
    m_database.setObjectName(QStringLiteral("DAODatabase"));
}

DatabaseDataModule::~DatabaseDataModule()
{
    // Disconnects before the member itself is destroyed.
    m_database.setConnected(false);
}

} // namespace tenrod
