// The module that holds Qt Designer's loader (see interface_loader.h).
#include <QUiLoader>

#include "session/interface_loader.h"

namespace {

// QUiLoader calls createWidget for the widgets it meets while reading the file, so overriding it
// puts the program's own classes into the tree.
class Loader : public QUiLoader {
public:
    explicit Loader(vantorel::linux_desktop::CustomWidgetFactory custom) : custom_(custom) {}
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        // A null from the factory means "not mine" and falls through to the toolkit's class.
        if (custom_)
            if (QWidget* w = custom_(className, parent, name)) return w;
        return QUiLoader::createWidget(className, parent, name);
    }

private:
    vantorel::linux_desktop::CustomWidgetFactory custom_;
};

}  // namespace

extern "C" Q_DECL_EXPORT QWidget* vantorel_load_interface(QIODevice* device,
                                                          vantorel::linux_desktop::CustomWidgetFactory custom,
                                                          QString* error) {
    Loader loader(custom);
    // Loaded without a parent, so the root outlives this local loader and passes to the caller.
    QWidget* root = loader.load(device);
    if (!root && error) *error = loader.errorString();
    return root;
}
