#pragma once

// A Quick item that draws through NanoPainter whatever the test gives it, and a window to show it.

#include "nanopainter.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGRendererInterface>
#include <QTest>

#include <functional>

class PaintItem : public QQuickItem
{
public:
    explicit PaintItem(QQuickItem *parent = nullptr) : QQuickItem(parent)
    {
        setFlag(ItemHasContents, true);
        setAntialiasing(true);
    }

    std::function<void(NanoPainter &)> draw;
    bool recording = false;
    QSGNode *root = nullptr;
    int paints = 0;

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override
    {
        paints++;
        if (recording) {
            NanoPainter painter(this, 0.0f);
            if (draw)
                draw(painter);
            root = painter.end(oldNode);
        } else {
            NanoPainter painter(this, oldNode);
            if (draw)
                draw(painter);
            root = painter.end(nullptr);
        }
        return root;
    }
};

// A shown window whose content item holds one PaintItem of the given size at the origin.
struct PaintWindow
{
    explicit PaintWindow(int w = 200, int h = 200)
    {
        window.setColor(Qt::white);
        window.resize(w, h);
        item = new PaintItem(window.contentItem());
        item->setSize(QSizeF(w, h));
        window.show();
        // Grabbing a window that is not exposed yet renders once and tears the scene graph down.
        exposed = QTest::qWaitForWindowExposed(&window, 30000);
    }

    // Repaints the item and renders a frame (synchronously), returning the frame.
    QImage render()
    {
        if (!exposed)
            qFatal("the test window was never exposed");
        item->update();
        return window.grabWindow();
    }

    bool isOpenGL() const
    {
        return window.rendererInterface()
            && window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    }

    QQuickWindow window;
    PaintItem *item = nullptr;
    bool exposed = false;
};

inline QSGGeometryNode *geometryChild(QSGNode *root, int i)
{
    if (!root || i >= root->childCount())
        return nullptr;
    QSGNode *n = root->childAtIndex(i);
    return n->type() == QSGNode::GeometryNodeType ? static_cast<QSGGeometryNode *>(n) : nullptr;
}
