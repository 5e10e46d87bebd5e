// TDmDataDAO.
#include "data/dmdatadao.h"

TDmDataDAO::TDmDataDAO(const QString& name, QObject* parent)
    : TDmDataRoot(name, parent), m_database(this)
{
    m_database.setObjectName(QStringLiteral("DAODatabase"));
}

TDmDataDAO::~TDmDataDAO()
{
    // Disconnects before the database member is destroyed.
    m_database.setConnected(false);
}
