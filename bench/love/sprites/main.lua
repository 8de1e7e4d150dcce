-- 10,000 balls at fixed pseudo-random places, drawn through a SpriteBatch rebuilt every frame,
-- the same scene the engine's sprite sample draws with --fps. Prints the frames per second after
-- the given number of seconds (first argument, default 10) and quits.
local count = 10000
local seconds = 10
local image, batch
local places = {}

function love.load(args)
    seconds = tonumber(args[1]) or seconds
    count = tonumber(args[2]) or count
    -- A white disc whose edge fades out over two pixels.
    local data = love.image.newImageData(32, 32)
    data:mapPixel(function(x, y)
        local d = math.sqrt((x - 15.5) ^ 2 + (y - 15.5) ^ 2)
        local a = math.min(1, math.max(0, (15 - d) / 2))
        return 1, 1, 1, math.floor(a * 255 + 0.5) / 255
    end)
    image = love.graphics.newImage(data)
    image:setFilter("nearest", "nearest")
    batch = love.graphics.newSpriteBatch(image, count, "stream")
    -- Park-Miller, exact in doubles, as the engine's side computes it.
    local seed = 12345
    for i = 1, count do
        seed = (seed * 16807) % 2147483647
        local x = seed % 768
        seed = (seed * 16807) % 2147483647
        places[i] = { x, seed % 568 }
    end
end

function love.draw()
    batch:clear()
    for i = 1, count do
        local p = places[i]
        batch:add(p[1], p[2])
    end
    love.graphics.draw(batch)
end

-- The default loop, without its millisecond of sleep per frame: both sides run unthrottled.
function love.run()
    love.load(love.arg.parseGameArguments(arg))
    love.timer.step()
    local frames, warm, start, startProcessor = 0, 0, nil, nil
    return function()
        love.event.pump()
        for name in love.event.poll() do
            if name == "quit" then return 0 end
        end
        love.timer.step()
        love.graphics.origin()
        love.graphics.clear(0, 0, 0, 1)
        love.draw()
        love.graphics.present()
        if warm < 10 then
            warm = warm + 1
            if warm == 10 then start, startProcessor = love.timer.getTime(), os.clock() end
        else
            frames = frames + 1
            local elapsed = love.timer.getTime() - start
            if elapsed >= seconds then
                -- Processor time of every thread (the software renderer's too).
                local processor = os.clock() - startProcessor
                print(string.format("love %d sprites: %.2f ms processor time a frame", count, 1000 * processor / frames))
                print(string.format("love %d sprites: %.1f fps", count, frames / elapsed))
                return 0
            end
        end
    end
end
