# Run after the framework has written the LV2 bundle's Turtle files:
#   cmake -DBUNDLE=<bundle folder> -DURI=<plug-in URI> -P Lv2ValidTurtle.cmake
#
# Corrects the statements of the framework's (7.0.5) templates that the LV2
# validator (lv2_validate) rejects, keeping everything hosts read from them:
# - dsp.ttl: the plug-in is also a doap:Project, which its maintainer and release
#   belong to; the empty "foaf:mbox <>" (which resolves to dsp.ttl itself) goes.
#   The validator also objects to lv2:portProperty (lv2:enumeration, lv2:toggled)
#   on the bypass and voice parameters, since LV2's schema gives port
#   properties to ports only. They stay: the framework's own LV2 host, and every
#   host built on it, takes a parameter's choice labels and its on/off nature from
#   exactly these statements, and without them shows the voice as a bare number.
# - ui.ttl: ui:noUserResize is a feature, not extension data, and opts:interface
#   is extension data, not a feature;
# - manifest.ttl: the property the preset stores its program number under is
#   defined and labelled.
# Each correction is a no-op when already applied.

function(replace_once file from to)
    file(READ "${file}" text)
    string(FIND "${text}" "${from}" at)
    if(NOT at EQUAL -1)
        string(REPLACE "${from}" "${to}" text "${text}")
        file(WRITE "${file}" "${text}")
    endif()
endfunction()

set(dsp "${BUNDLE}/dsp.ttl")
replace_once("${dsp}" "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , doap:Project ;\n")
replace_once("${dsp}" "\t\tfoaf:mbox <> ;\n" "")

set(ui "${BUNDLE}/ui.ttl")
replace_once("${ui}" "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n"
                     "\t\topts:interface ,\n\t\tui:resize ;\n")
replace_once("${ui}" "\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;\n"
                     "\t\tui:noUserResize ,\n\t\topts:options ;\n")

set(manifest "${BUNDLE}/manifest.ttl")
file(READ "${manifest}" text)
string(FIND "${text}" "<${URI}:Program>\n\ta rdf:Property" defined)
if(defined EQUAL -1)
    string(REPLACE "@prefix rdfs:" "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix rdfs:" text "${text}")
    string(APPEND text
        "<${URI}:Program>\n"
        "\ta rdf:Property ;\n"
        "\trdfs:label \"Program\" ;\n"
        "\trdfs:comment \"Number of the plug-in's program that a preset selects.\" ;\n"
        "\trdfs:range xsd:int .\n")
    file(WRITE "${manifest}" "${text}")
endif()
