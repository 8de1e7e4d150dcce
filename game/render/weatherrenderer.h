#pragma once
// WeatherElementNS::Renderer: the drawing of the client's weather elements, behind the front
// blocks (layer 0) in one sprite batch sorted by texture: each element is its kind's texture cut
// to the element's rectangle, turned and tinted as its behaviour set it, at its whole-pixel place
// in the view. Main thread, inside the in-game frame.
#include "entities/rendermanager.h"
#include "weather/weatherclient.h"

namespace WeatherElementNS {

class Renderer : public EntityNS::RenderManager<Entity, WeatherElementClient> {
public:
    explicit Renderer(WeatherElementClient* manager) : EntityNS::RenderManager<Entity, WeatherElementClient>(manager) {}
    void Draw(Entity& entity) override;
    // Every element of layer 0 in view; returns how many were drawn.
    int DrawElements();
};

} // namespace WeatherElementNS
