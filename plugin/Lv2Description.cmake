# cmake -DBUNDLE=<LV2 bundle folder> -P Lv2Description.cmake
# Mends what JUCE writes into the bundle's description after each link: the plug-in is an
# analyser (JUCE names only the base class, so hosts would file it with no category) and a
# project in DOAP's sense (what its maintainer and release describe, for a validator), the
# maintainer's mail box becomes a mailto: address (a bare address is read as a file beside dsp.ttl,
# none as dsp.ttl itself), and a preset without a name (the processor's one program) is left out.
if(NOT IS_DIRECTORY "${BUNDLE}")
  message(FATAL_ERROR "Lv2Description: no bundle at '${BUNDLE}'")
endif()

file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REGEX REPLACE "\n\ta lv2:Plugin ;" "\n\ta lv2:Plugin, lv2:AnalyserPlugin, doap:Project ;" dsp "${dsp}")
string(REGEX REPLACE "\n[ \t]*foaf:mbox <> ;" "" dsp "${dsp}")
string(REGEX REPLACE "foaf:mbox <([^:>]+)>" "foaf:mbox <mailto:\\1>" dsp "${dsp}")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

file(READ "${BUNDLE}/manifest.ttl" manifest)
string(REGEX REPLACE "<[^>\n]*>\n\ta pset:Preset ;\n\tlv2:appliesTo <[^>\n]*> ;\n\trdfs:label \"\" ;\n\tstate:state [^\n]*\n\n?" ""
       manifest "${manifest}")
file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}")
