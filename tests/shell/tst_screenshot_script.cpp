// scripts/screenshot.sh keeps working: it starts the real viewer as
// `tweyn A B` on its own Xvfb screen and writes a picture of the window
// comparing the two renders.

// Qt
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

class tst_screenshot_script : public QObject
{
    Q_OBJECT

private:
    // Pixels within 6 levels of `colour` in each channel.
    static int count(const QImage& image, QRgb colour, const QRect& area)
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb c = image.pixel(x, y);
                n += qAbs(qRed(c) - qRed(colour)) <= 6 && qAbs(qGreen(c) - qGreen(colour)) <= 6
                     && qAbs(qBlue(c) - qBlue(colour)) <= 6;
            }
        return n;
    }

private slots:
    // The picture is the window at the script's size; the image pane shows
    // the second render's box (right of the wiper line) and the index view
    // the first render's, so both pictures of the pair are on screen.
    void writesTheComparison()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath("shot.png");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TWEYN", QStringLiteral(TWEYN_EXECUTABLE));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("bash", {QStringLiteral(TWEYN_SOURCE_DIR "/scripts/screenshot.sh"), out});
        QVERIFY(p.waitForFinished(120000));
        const QByteArray log = p.readAll();
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, log.constData());

        const QImage shot(out);
        QCOMPARE(shot.size(), QSize(1240, 760));
        const QRect pane(0, 70, 880, 650);     // the image pane, below the toolbars
        const QRect index(890, 80, 350, 230);  // the index view, top right
        const QRgb first_box = qRgb(200, 60, 50), second_box = qRgb(214, 60, 50);
        QVERIFY2(count(shot, second_box, pane) > 10000, "the second render is not in the image pane");
        QCOMPARE(count(shot, first_box, pane), 0);
        QVERIFY2(count(shot, first_box, index) > 1000, "the first render is not in the index view");
    }
};

QTEST_MAIN(tst_screenshot_script)
#include "tst_screenshot_script.moc"
