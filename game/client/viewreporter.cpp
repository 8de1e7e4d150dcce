/*
 * Compares the camera's centre tile and padded size with the last values recorded and calls a
 * sender only when they differ; an unset sender is skipped, but the values still count as
 * reported.
 */
#include "client/viewreporter.h"

#include "client/clientcamera.h"

void ViewReporter::Step()
{
    const int32_t cx = m_camera.tileX + m_camera.viewTilesX / 2;
    const int32_t cy = m_camera.tileY + m_camera.viewTilesY / 2;
    if (!m_centreSent || cx != centreX || cy != centreY) {
        m_centreSent = true;
        if (m_sender.centre) m_sender.centre(cx, cy);
        centreX = cx;
        centreY = cy;
    }
    const int32_t w = m_camera.viewTilesX + MARGIN;
    const int32_t h = m_camera.viewTilesY + MARGIN;
    if (w != width || h != height || grid != GRID) {
        if (m_sender.size) m_sender.size(w, h, GRID);
        width = w;
        height = h;
        grid = GRID;
    }
}

void ViewReporter::Reset()
{
    centreX = centreY = 0;
    m_centreSent = false;
    // A grid of 0 never equals GRID, so the next Step reports the size again.
    width = height = grid = 0;
}
