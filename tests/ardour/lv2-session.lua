-- Run by lv2-session.sh in ardour7-lua: the LV2 module on a track of a headless
-- session with the dummy backend.
--   create <folder> <uri>: new session, module inserted, transport rolled, attack set
--                          to 4.5 dB through Ardour's own control, session saved
--   reopen <folder> <uri>: the saved session loaded, transport rolled, the host's
--                          bypass switched on, session saved
-- Prints "FAIL: ..." for each check that does not hold and "DONE" at the end.
local mode, folder, uri = arg[1], arg[2], arg[3]
local rollMicroseconds = 1000000
local settleMicroseconds = 300000

local function fail(text) print("FAIL: " .. text) end

AudioEngine:set_backend("None (Dummy)", "", "")
local session
if mode == "create" then
  session = create_session(folder, "lv2", 48000)
  local tracks = session:new_audio_track(2, 2, nil, 1, "bass", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true, false)
  for track in tracks:iter() do
    local plugin = ARDOUR.LuaAPI.new_plugin(session, uri, ARDOUR.PluginType.LV2, "")
    if plugin:isnil() then fail("Ardour found no plug-in " .. uri) end
    track:add_processor_by_index(plugin, 0, nil, true)
  end
else
  session = load_session(folder, "lv2")
end
if not session then fail("no session") print("DONE") return end

local insert
for route in session:get_routes():iter() do
  if not route:nth_plugin(0):isnil() then insert = route:nth_plugin(0) end
end
if not insert then fail("the track holds no plug-in") close_session() print("DONE") return end

local automatable = insert:to_automatable()
local function control(id)
  for parameter in automatable:all_automatable_params():iter() do
    local c = automatable:automation_control(parameter, false)
    if c:name() == "property-" .. uri .. ":" .. id then return c end
  end
end

-- Ardour's view of each parameter's range and default, read from the bundle's Turtle.
-- (The framework writes defaults in steps of the parameter: attack 2.39 dB as 2.4.)
local expected = {
  { "bypass", 0, 1, 0 }, { "in_level", -24, 24, 0 }, { "voice", 0, 2, 1 }, { "bite", 0, 100, 0 },
  { "attack", 0, 6, 2.4 }, { "tone", -6, 6, 0 }, { "level", -24, 24, 0 },
}
for _, e in ipairs(expected) do
  local c = control(e[1])
  if not c then
    fail("no control for " .. e[1])
  elseif math.abs(c:lower() - e[2]) > 1e-5 or math.abs(c:upper() - e[3]) > 1e-5 or math.abs(c:normal() - e[4]) > 1e-5 then
    fail(string.format("%s range %g .. %g default %g", e[1], c:lower(), c:upper(), c:normal()))
  end
end

session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(rollMicroseconds)
if not session:transport_rolling() then fail("the transport did not roll") end

if mode == "create" then
  control("attack"):set_value(4.5, PBD.GroupControlDisposition.NoGroup)
  if math.abs(control("attack"):get_value() - 4.5) > 1e-5 then fail("Ardour's attack control does not hold 4.5") end
else
  insert:to_insert():enable(false)
end
ARDOUR.LuaAPI.usleep(settleMicroseconds)

session:save_state("", false, false, false, false, false)
close_session()
print("DONE")
