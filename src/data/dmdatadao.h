// Data module that owns the database component.
#pragma once

#include "data/dmdataroot.h"
#include "database/rxdaodatabase.h"

class TDmDataDAO : public TDmDataRoot
{
    Q_OBJECT
public:
    explicit TDmDataDAO(const QString& name, QObject* parent = nullptr);
    ~TDmDataDAO() override;

    TRxDAODatabase* DAODatabase() { return &m_database; }

private:
    TRxDAODatabase m_database;
};
