// Not a benchmark: the Link events window beside the Link history plot with its event marks, on a
// day of stored passes in which one link fades in the evening and a device drops out for an hour,
// grabbed into one PNG for the README. Run offscreen: link_events_demo FOLDER OUT.png

#include "CountingPrompter.h"
#include "bridge/Prompter.h"
#include "history/DeviceHistory.h"
#include "rates/CLinkHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "watch/CLinkEvents.h"
#include "watch/LinkWatch.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QPixmap>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray local = "00B052A1C001";
    const QByteArray kitchen = "00B052A1C002";
    const QByteArray attic = "00B052A1C003";
    AppState state;
    DeviceHistory history;
    history.SetDeviceName(local, "Study", "HomeMeshNet");
    history.SetDeviceName(kitchen, "Kitchen", "HomeMeshNet");
    history.SetDeviceName(attic, "Attic", "HomeMeshNet");
    CountingPrompter prompter;
    AppContext ctx{AppFolder(folder), state, history, prompter, nullptr};
    const QString path = folder + QStringLiteral("/rates.sqlite");
    LinkWatch watch(path);
    ctx.watch = &watch;
    const RateStore store(path);

    // A pass every 10 minutes for a day: the kitchen fades for three hours until two hours ago,
    // the attic is unplugged for an hour in the night.
    const qint64 end = QDateTime::currentSecsSinceEpoch();
    const qint64 start = end - 24 * 3600;
    qint64 now = start;
    watch.setClock([&now] { return now; });
    for (now = start; now <= end; now += 600) {
        const qint64 ago = end - now;
        const bool fading = ago <= 5 * 3600 && ago > 2 * 3600;
        const bool unplugged = ago <= 18 * 3600 && ago > 17 * 3600;
        WatchPass pass;
        pass.adapterRead = true;
        pass.localMac = local;
        pass.known = {local, kitchen, attic};
        std::vector<RateRow> rows;
        const auto add = [&](const QByteArray& mac, const QString& name, int tx, int rx) {
            pass.links.push_back(WatchPass::Link{mac, name, tx, rx});
            RateRow r;
            r.mac = mac;
            r.tx = tx;
            r.rx = rx;
            r.txText = QByteArray::number(tx);
            r.rxText = QByteArray::number(rx);
            r.localMac = local;
            r.networkId = "HomeMeshNet";
            rows.push_back(r);
        };
        add(kitchen, QStringLiteral("Kitchen"), fading ? 70 : 182 - int(now / 600 % 7), fading ? 64 : 171);
        if (!unplugged)
            add(attic, QStringLiteral("Attic"), 120, 110);
        store.append(now, local, rows);
        watch.judge(pass);
    }

    auto* events = new CLinkEvents(ctx);
    events->setClock([end] { return end; });
    events->showDevice(QByteArray());
    events->resize(760, 330);
    auto* plot = new CLinkHistory(ctx);
    plot->setClock([end] { return end; });
    plot->showDevice(kitchen);
    plot->resize(760, 460);
    events->show();
    plot->show();
    app.processEvents();
    const QPixmap a = events->grab();
    const QPixmap b = plot->grab();
    QPixmap out(std::max(a.width(), b.width()), a.height() + b.height());
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawPixmap(0, 0, a);
    p.drawPixmap(0, a.height(), b);
    p.end();
    return out.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
