// Cases for check_typed_calls.py --expect-planted: every line marked
// "planted" must be reported, and no other line.
void planted(QObject *object, QAction *action, QWidget *widget, const QString &name)
{
    QMetaObject::invokeMethod(object, "onDone"); // planted
    connect(object, SIGNAL(done()), widget, SLOT(close())); // planted
    object->metaObject()->indexOfMethod("onDone()"); // planted
    widget->findChild<QLabel *>(QStringLiteral("lblInfo")); // planted
    action->setProperty("RIGHT_FLAG", 8); // planted
    const uint mask = action->property("RIGHT_FLAG").toUInt(); // planted
    object->property(QStringLiteral("section")); // planted
    if (object->objectName() == name) // planted
        return;
    if (name != widget->objectName()) // planted
        return;

    // Typed forms, and a property only a style sheet reads: not reported.
    QMetaObject::invokeMethod(object, [] {});
    connect(object, &QObject::destroyed, widget, &QWidget::close);
    action->setData(8);
    widget->setProperty("highlight", true);
    widget->setObjectName(QStringLiteral("lblInfo"));
    const QString text = "property(\"x\") and objectName() == y";
}
