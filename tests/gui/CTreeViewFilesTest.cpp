#include <QApplication>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QUrl>

#include "../ZQ2DataModules/CControllerFixture.h"
#include "../support/CGuiTest.h"
#include "ZQ2DataModules/CFileMimeData.h"
#include "gui/CTreeViewFiles.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

// The file tree view: where a drag may land and how, its drop indicator,
// the Copy and Paste keys and its background state.
class CTreeViewFilesTest : public QObject
{
    Q_OBJECT

    CControllerFixture m_Fixture;
    QHash<QString, quint32> m_Rows;
    quint32 m_OtherSpace = 0;
    quint32 m_ReadOnlySpace = 0;

    CTreeViewFiles *view() { return sMainFormBase()->treeViewFiles(); }

    CFileModelItemBase *itemNamed(const QString &name)
    {
        if (name == QLatin1String("space"))
            return m_Fixture.spaceItem(m_Fixture.m_SpaceID);
        if (name == QLatin1String("other space"))
            return m_Fixture.spaceItem(m_OtherSpace);
        if (name == QLatin1String("read-only space"))
            return m_Fixture.spaceItem(m_ReadOnlySpace);
        if (name == QLatin1String("trash"))
            return m_Fixture.trashItem(m_Fixture.m_SpaceID);
        if (name == QLatin1String("other trash"))
            return m_Fixture.trashItem(m_OtherSpace);
        return m_Fixture.item(m_Rows.value(name));
    }

    QPoint positionOf(CFileModelItemBase *item)
    {
        const QModelIndex index = m_Fixture.viewIndex(item);
        view()->scrollTo(index);
        return view()->visualRect(index).center();
    }

    // Drags the source over the target; the drop action the view chose.
    // Qt proposes the action from the modifiers (Ctrl copy, Alt link).
    Qt::DropAction dragOver(QMimeData *data, CFileModelItemBase *target, Qt::KeyboardModifiers modifiers)
    {
        const QPoint position = positionOf(target);
        const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // Qt delivers a move only to the widget that took the drag's entry.
        QDragEnterEvent enter(position, possible, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(view()->viewport(), &enter);
        QDragMoveEvent move(position, possible, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(view()->viewport(), &move);
        return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.setUpController());
        sSettings()->setSetting(SettingID::Online, true);
        m_OtherSpace = m_Fixture.addSpace(QStringLiteral("Other"), CRightMap::eAllRights);
        m_ReadOnlySpace = m_Fixture.addSpace(QStringLiteral("Read"), CRightMap::eRead);
        m_Rows.clear();
        m_Rows["A"] = m_Fixture.row(QStringLiteral("/"), QStringLiteral("A"), CControllerFixture::Dir).getID();
        m_Rows["A/B"] = m_Fixture.row(QStringLiteral("/A/"), QStringLiteral("B"), CControllerFixture::Dir).getID();
        m_Rows["A/f"] = m_Fixture.file(QStringLiteral("/A/"), QStringLiteral("f.txt"), true).getID();
        m_Rows["g"] = m_Fixture.file(QStringLiteral("/"), QStringLiteral("g.txt"), true).getID();
        m_Rows["other/D"] =
            m_Fixture.row(QStringLiteral("/"), QStringLiteral("D"), CControllerFixture::Dir, 0, m_OtherSpace).getID();
        m_Fixture.refresh();
        m_Fixture.fetchAll();
        sMainFormBase()->resize(900, 700);
        sMainFormBase()->show();
        view()->expandAll();
    }
    void cleanup()
    {
        sMainFormBase()->hide();
        m_Fixture.tearDownController();
    }

    void dropCheck_data()
    {
        QTest::addColumn<QString>("source"); // a row name, or "outside"
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("action");
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        const int alt = Qt::AltModifier;
        const int shift = Qt::ShiftModifier;
        const int copy = Qt::CopyAction;
        const int move = Qt::MoveAction;
        const int ignore = Qt::IgnoreAction;
        QTest::newRow("folder onto itself") << "A" << "A" << none << ignore;
        QTest::newRow("folder onto its subfolder") << "A" << "A/B" << none << ignore;
        QTest::newRow("folder onto a file inside it") << "A" << "A/f" << none << ignore;
        QTest::newRow("folder onto its parent") << "A" << "space" << none << move;
        QTest::newRow("file onto a folder") << "g" << "A" << none << move;
        QTest::newRow("file copied with a modifier") << "g" << "A/B" << ctrl << copy;
        QTest::newRow("across Spaces") << "g" << "other/D" << none << copy;
        QTest::newRow("across Spaces, move asked") << "g" << "other space" << shift << copy;
        QTest::newRow("across Spaces into a trash") << "g" << "other trash" << none << ignore;
        QTest::newRow("across Spaces without the change right") << "g" << "read-only space" << shift << ignore;
        QTest::newRow("outside onto a folder") << "outside" << "A" << none << copy;
        QTest::newRow("outside onto the trash") << "outside" << "trash" << none << ignore;
        QTest::newRow("outside without the change right") << "outside" << "read-only space" << none << ignore;
        QTest::newRow("outside with a modifier") << "outside" << "A" << ctrl << ignore;
        QTest::newRow("outside with a modifier, linked") << "outside" << "A" << alt << copy;
    }
    void dropCheck()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(int, modifiers);
        QScopedPointer<QMimeData> data;
        if (source == QLatin1String("outside")) {
            data.reset(new QMimeData);
            data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
        } else {
            auto *internal = new CFileMimeData;
            internal->appendFileID(m_Rows.value(source));
            internal->setData(CFileMimeData::FileDataFormat, "1");
            data.reset(internal);
        }
        CFileModelItemBase *item = itemNamed(target);
        QVERIFY(item);
        QTEST(int(dragOver(data.data(), item, Qt::KeyboardModifiers(modifiers))),
              "action");
    }

    // A file row gets a line below it, a folder or Space row a frame.
    void dropIndicator()
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
        dragOver(&data, itemNamed("g"), Qt::NoModifier);
        QCOMPARE(view()->dropIndicator().height(), 1);
        dragOver(&data, itemNamed("A"), Qt::NoModifier);
        QVERIFY(view()->dropIndicator().height() > 1);
    }

    void backgroundShowsTheHighestFlag()
    {
        view()->setMainBackground(CTreeViewFiles::BG_SyncOff);
        view()->setMainBackground(CTreeViewFiles::BG_NoDiskFreeSpace);
        QCOMPARE(view()->property("backgroundState").toString(), QStringLiteral("no_disk_free_space"));
        view()->resetMainBackground(CTreeViewFiles::BG_NoDiskFreeSpace);
        QCOMPARE(view()->property("backgroundState").toString(), QStringLiteral("sync_off"));
        view()->resetMainBackground(CTreeViewFiles::BG_SyncOff);
        QCOMPARE(view()->property("backgroundState").toString(), QString());
    }
};

ZQ_GUI_TEST_MAIN(CTreeViewFilesTest)
#include "CTreeViewFilesTest.moc"
