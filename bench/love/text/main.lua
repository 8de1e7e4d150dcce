-- 200 lines of mixed English and Chinese text in the engine's default font at 16 pixels, laid out
-- and drawn every frame with one print call, the same frame the engine's text benchmark draws
-- (bench_text, TextFrame_MixedLines). Prints the frames per second after the given number of
-- seconds (first argument, default 10) and quits.
local seconds = 10
local font, text

function love.load(args)
    seconds = tonumber(args[1]) or seconds
    -- LOVE's own file system sees only the game's folder: the font is read through Lua's io.
    local path = args[2] or "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
    local file = assert(io.open(path, "rb"))
    local bytes = file:read("*a")
    file:close()
    font = love.graphics.newFont(love.filesystem.newFileData(bytes, "font.ttc"), 16)
    local lines = {}
    for i = 1, 200 do
        lines[i] = string.format("Line %03d: the quick brown fox \228\184\173\230\150\135\230\181\139\232\175\149 jumps over \229\173\151\228\189\147 %d", i, i * 7)
    end
    text = table.concat(lines, "\n")
end

function love.draw()
    love.graphics.setFont(font)
    love.graphics.print(text, 0, 0)
end

-- The default loop, without its millisecond of sleep per frame: both sides run unthrottled.
function love.run()
    love.load(love.arg.parseGameArguments(arg))
    love.timer.step()
    local frames, warm, start = 0, 0, nil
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
            if warm == 10 then start = love.timer.getTime() end
        else
            frames = frames + 1
            local elapsed = love.timer.getTime() - start
            if elapsed >= seconds then
                print(string.format("love text: %.1f fps", frames / elapsed))
                return 0
            end
        end
    end
end
