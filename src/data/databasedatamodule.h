// Data module that owns the database component.
#pragma once

#include "data/datamodule.h"
#include "database/database.h"

namespace tenrod {

class DatabaseDataModule : public DataModule
{
    Q_OBJECT
public:
    explicit DatabaseDataModule(const QString& name, QObject* parent = nullptr);
    ~DatabaseDataModule() override;

    Database* DAODatabase() { return &m_database; }

private:
    Database m_database;
};

} // namespace tenrod
