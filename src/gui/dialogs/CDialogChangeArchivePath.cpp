#include "gui/dialogs/CDialogChangeArchivePath.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDialogChangeArchivePath::CDialogChangeArchivePath(QWidget *parent)
    : QDialog(parent)
    , m_Text(new QLabel(tr("Moving the Korvalink data location ..."), this))
    , m_Close(new QPushButton(tr("Close"), this))
{
    setWindowTitle(tr("Korvalink Data location"));
    auto *layout = new QVBoxLayout(this);
    m_Text->setWordWrap(true);
    layout->addWidget(m_Text);
    layout->addWidget(m_Close);
    m_Close->setEnabled(false);
    connect(m_Close, &QPushButton::clicked, this, &QDialog::accept);
    connect(&m_Watcher, &QFutureWatcher<QString>::finished, this, &CDialogChangeArchivePath::onFinished);
}

void CDialogChangeArchivePath::setFuture(const QFuture<QString> &future)
{
    m_Watcher.setFuture(future);
}

// Closing before the end is not possible: the move must not be left half done.
void CDialogChangeArchivePath::onFinished()
{
    m_Outcome = m_Watcher.result();
    m_Text->setText(m_Outcome.isEmpty() ? tr("The data location was moved.") : m_Outcome);
    m_Close->setEnabled(true);
}
