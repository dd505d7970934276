// The Qt 6 counterpart of wide_window_gtk: Qt offers no Collection, so a
// search below its window reads the tree level by level.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

int main(int argc, char* argv[]) {
    int objects = 5000;
    bool atEnd = false;  // --at-end 1: scrolled to the end, where the search entry is, in a row of its own
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--objects") == 0) objects = std::max(10, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--at-end") == 0) atEnd = std::atoi(argv[i + 1]) != 0;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("wide-window-qt");
    // A main window: a bare widget would not be a frame on the bus.
    QMainWindow window;
    window.setWindowTitle("Wide window");
    auto* scroll = new QScrollArea;
    window.setCentralWidget(scroll);
    auto* top = new QWidget;
    auto* topLayout = new QVBoxLayout(top);
    int made = 3;
    QWidget* section = nullptr;
    QVBoxLayout* sectionLayout = nullptr;
    for (int row = 0; made < objects - 2; ++row) {
        if (row % 20 == 0) {
            section = new QWidget;
            sectionLayout = new QVBoxLayout(section);
            topLayout->addWidget(section);
            ++made;
        }
        auto* line = new QWidget;
        auto* lineLayout = new QHBoxLayout(line);
        sectionLayout->addWidget(line);
        ++made;
        for (int c = 0; c < 4; ++c) {
            if (c == 3 && row % 250 == 0)
                lineLayout->addWidget(new QLineEdit);
            else
                lineLayout->addWidget(new QLabel(QString("row %1.%2").arg(row).arg(c)));
            ++made;
        }
    }
    auto* search = new QLineEdit;
    search->setPlaceholderText("Search");
    if (atEnd) {
        // In a row of its own, as deep as the rows' cells: the last level the search reads.
        auto* line = new QWidget;
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->addWidget(new QLabel("Find"));
        lineLayout->addWidget(search);
        sectionLayout->addWidget(line);
    } else {
        sectionLayout->addWidget(search);
    }
    scroll->setWidget(top);
    window.resize(600, 400);
    window.show();
    if (atEnd)
        QTimer::singleShot(0, [scroll] { scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum()); });
    return app.exec();
}
