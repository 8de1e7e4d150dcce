-- An 800 x 600 window without vertical sync, and only the modules the scene needs.
function love.conf(t)
    t.window.title = "LOVE text"
    t.window.width = 800
    t.window.height = 600
    t.window.vsync = 0
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
    t.modules.touch = false
    t.modules.video = false
end
