#pragma once
// Tells a page's show events apart: the page becoming the current tab is a page shown; the whole
// window coming back (restored from minimised, or hidden and shown again) is not.

#include <QHideEvent>
#include <QShowEvent>
#include <QWidget>

class UiPageShow
{
public:
    // Call from the page's hideEvent.
    void hidden(const QWidget* page, const QHideEvent* event)
    {
        // A window hidden or minimised hides its pages with it; a tab change leaves it shown.
        const QWidget* window = page->window();
        m_withWindow = event->spontaneous() || !window->isVisible() || window->isMinimized();
    }
    // Call from the page's showEvent: true when this show is the page becoming current.
    bool shownAsPage(const QShowEvent* event)
    {
        const bool asPage = !event->spontaneous() && !m_withWindow;
        m_withWindow = false;
        return asPage;
    }

private:
    bool m_withWindow = false;
};
