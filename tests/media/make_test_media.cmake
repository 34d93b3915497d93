# Makes the real media of the media tests with Debian's ffmpeg, bit-exact so that both sides of
# the build get the same bytes: a 640 x 448 PNG still, 48 kHz Ogg Vorbis music and sound effect,
# an MPEG-2 program stream with MP2 audio, MPEG-2 elementary streams at 30/1 (90 frames) and
# 30000/1001 (30 frames), and 44.1 kHz Ogg Vorbis music. Beside each file, NAME.probe holds what ffprobe
# reads of its streams (key=value lines, one block per stream), which the tests take as the
# decoded shape. Run with -DFFMPEG=, -DFFPROBE= and -DOUT= (the folder).
set(exact -fflags +bitexact -flags:v +bitexact -flags:a +bitexact)

function(make_media name)
  execute_process(COMMAND ${FFMPEG} -hide_banner -loglevel error -y ${ARGN} ${exact}
    ${OUT}/${name} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ffmpeg could not make ${name}")
  endif()
  execute_process(COMMAND ${FFPROBE} -v error -count_frames -show_entries
    stream=codec_type,width,height,nb_read_frames,sample_rate,channels,duration_ts,time_base
    -of default=noprint_wrappers=1 ${OUT}/${name}
    OUTPUT_FILE ${OUT}/${name}.probe RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ffprobe could not read ${name}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${OUT})
make_media(still.png -f lavfi -i testsrc=size=640x448:rate=1 -frames:v 1)
make_media(music.ogg -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2
  -c:a libvorbis)
make_media(effect.ogg -f lavfi -i sine=frequency=880:sample_rate=48000:duration=0.25
  -c:a libvorbis)
make_media(movie.pss -f lavfi -i testsrc=size=640x448:rate=30 -f lavfi
  -i sine=frequency=330:sample_rate=48000 -t 1 -c:v mpeg2video -c:a mp2 -f vob)
make_media(movie30.m2v -f lavfi -i testsrc=size=640x448:rate=30 -frames:v 90 -c:v mpeg2video
  -f mpeg2video)
make_media(movie2997.m2v -f lavfi -i testsrc=size=640x448:rate=30000/1001 -frames:v 30
  -c:v mpeg2video -f mpeg2video)
make_media(music44.ogg -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2
  -c:a libvorbis)
