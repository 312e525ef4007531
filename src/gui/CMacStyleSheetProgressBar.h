#pragma once

#include <QProgressBar>

// The progress and quota bars of the forms: a plain progress bar whose look
// comes from the style sheet sections.
class CMacStyleSheetProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit CMacStyleSheetProgressBar(QWidget *parent = nullptr);
};
