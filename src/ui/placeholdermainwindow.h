// A plain main window that stands until the clinical main window is built: the
// caption of the root forms, a welcome text, help on F1 and the error handler.
#pragma once

#include "language/translator.h"
#include "ui/formerrorhandler.h"

#include <QMainWindow>
#include <memory>

class QLabel;

class TFrmPlaceholderMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFrmPlaceholderMain(QWidget* parent = nullptr);
    ~TFrmPlaceholderMain() override;

    // "<company> <product>  v<file version>"
    static QString rootCaption();

protected:
    void RefreshLanguage();

private:
    QLabel* m_label = nullptr;
    std::unique_ptr<TRxTranslator> m_translator;
    tenrod::FormErrorHandler m_errors;
};
