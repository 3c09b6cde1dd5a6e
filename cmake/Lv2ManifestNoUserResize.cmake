# Run after the framework has written the LV2 bundle's manifest.ttl:
#   cmake -DTTL=<bundle>/manifest.ttl -P Lv2ManifestNoUserResize.cmake
#
# The framework lists ui:noUserResize only in ui.ttl, which hosts built on lilv
# (jalv among them) do not read when they decide whether the UI window may be
# resized, so the fixed-size editor could be stretched. Stating the feature on
# the UI in the manifest, which every host reads, fixes the window's size.

file(READ "${TTL}" manifest)

set(uiType "\ta ui:X11UI ;\n")
set(feature "\tlv2:optionalFeature ui:noUserResize ;\n")

string(FIND "${manifest}" "${uiType}${feature}" alreadyStated)
if(alreadyStated EQUAL -1)
    string(REPLACE "${uiType}" "${uiType}${feature}" manifest "${manifest}")
    file(WRITE "${TTL}" "${manifest}")
endif()
