# Plots the data files that sim_scene_bench writes into its work directory:
#   gnuplot -e "data='WORK_DIR'" -e "out='results.png'" plot.gp
# Bars and points with error bars are medians, the bars running from the
# 10th to the 90th percentile.

set terminal pngcairo size 1800,2500 font ",10" noenhanced
set output out
set multiplot layout 5,3 title "sim_scene benchmarks (median, p10 – p90)"
set grid ytics
set style fill solid 0.6 border -1
set boxwidth 0.6
set key top left
set yrange [0:*]

set title "1. attach and re-attach against their floors"
set ylabel "ms"
set xtics rotate by -20
plot data.'/attach.dat' using 0:2:xtic(1) with boxes lc rgb "#4477aa" notitle, \
     '' using 0:2:3:4 with yerrorbars lc rgb "black" pt 0 notitle

set title "2. detach against its floor"
plot data.'/detach.dat' using 0:2:xtic(1) with boxes lc rgb "#ee6677" notitle, \
     '' using 0:2:3:4 with yerrorbars lc rgb "black" pt 0 notitle

set title "6. start-up to the ready line"
plot data.'/startup.dat' using 0:2:xtic(1) with boxes lc rgb "#aa3377" notitle, \
     '' using 0:2:3:4 with yerrorbars lc rgb "black" pt 0 notitle
set xtics norotate

set title "3. long runs: time per attach + detach cycle"
set xlabel "cycle"
set ylabel "ms"
set logscale y
set yrange [*:*]
plot data.'/cycles.dat' using 1:2 with points pt 7 ps 0.2 lc rgb "#4477aa" title "one pair", \
     data.'/cycles_held.dat' using 1:2 with points pt 7 ps 0.2 lc rgb "#ee6677" title "1000 others held"
unset logscale y
set yrange [0:*]

set title "3. long runs: node VmRSS"
set ylabel "MiB"
set key center right
plot data.'/cycles_memory.dat' using 1:2 with linespoints pt 7 ps 0.4 lc rgb "#228833" title "one pair", \
     data.'/cycles_held_memory.dat' using 1:2 with linespoints pt 5 ps 0.4 lc rgb "#aa3377" title "1000 others held"

set key top left
set title "3. long runs: discovery datagrams (5 s windows)"
set ylabel "datagrams per second"
plot data.'/cycles_discovery.dat' using 1:2 with linespoints pt 7 lc rgb "#ccbb44" title "one pair", \
     data.'/cycles_held_discovery.dat' using 1:2 with linespoints pt 5 lc rgb "#999933" title "1000 others held"

set title "4. attach and detach while children are held"
set key center right
set xlabel "children held"
set ylabel "ms"
set logscale x
set xrange [0.5:2000]
plot data.'/holds_one.dat' using 1:2:3:4 with yerrorlines lc rgb "#4477aa" title "attach, 1 name", \
     data.'/holds_ten.dat' using 1:2:3:4 with yerrorlines lc rgb "#66ccee" title "attach, 10 names", \
     data.'/holds_one.dat' using 1:5:6:7 with yerrorlines lc rgb "#ee6677" title "detach, 1 name", \
     data.'/holds_ten.dat' using 1:5:6:7 with yerrorlines lc rgb "#ccbb44" title "detach, 10 names"

set title "4. node VmRSS and discovery while children are held"
set key top left
set ylabel "node VmRSS (MiB)"
set y2label "discovery datagrams per second"
set y2tics
set ytics nomirror
set y2range [0:*]
plot data.'/holds_one.dat' using 1:8 with linespoints pt 7 lc rgb "#228833" title "VmRSS, 1 name", \
     data.'/holds_ten.dat' using 1:8 with linespoints pt 5 lc rgb "#117733" title "VmRSS, 10 names", \
     data.'/holds_one.dat' using 1:9 axes x1y2 with linespoints pt 7 lc rgb "#ccbb44" title "discovery, 1 name", \
     data.'/holds_ten.dat' using 1:9 axes x1y2 with linespoints pt 5 lc rgb "#999933" title "discovery, 10 names"

set title "5. attach by world size"
set xlabel "models in the world"
set ylabel "ms"
set xrange [5:20000]
set y2label "scene reply (KiB)"
set logscale y2
set y2range [*:*]
plot data.'/world.dat' using 1:2:3:4 with yerrorlines lc rgb "#4477aa" title "attach", \
     data.'/world.dat' using 1:5 axes x1y2 with linespoints pt 5 lc rgb "#228833" title "scene reply"

unset logscale y2
unset y2tics
unset y2label
set ytics mirror

set title "5. attach as the world grows, against 12 models"
set key top left
set ylabel "median / median at 12 models"
set logscale y
set yrange [0.5:*]
plot data.'/world.dat' using 1:6 with linespoints pt 7 lc rgb "#4477aa" title "attach", \
     data.'/world.dat' using 1:7 with linespoints pt 5 lc rgb "#ee6677" title "detach", \
     data.'/world.dat' using 1:8 with linespoints pt 9 lc rgb "#228833" title "spawned, attached once announced", \
     data.'/world.dat' using 1:9 with linespoints pt 11 lc rgb "#ccbb44" title "spawned, attached at once", \
     data.'/world.dat' using 1:10 with linespoints pt 13 lc rgb "#aa3377" title "spawned, detached", \
     1.2 with lines dt 2 lc rgb "black" title "1.2"
unset logscale y

unset logscale x
set xrange [*:*]
set yrange [0:*]

set title "7. ~/list_holds, idle and while 8 detaches wait"
set xlabel ""
set ylabel "ms"
plot data.'/list_holds.dat' using 0:2:xtic(1) with boxes lc rgb "#66ccee" notitle, \
     '' using 0:2:3:4 with yerrorbars lc rgb "black" pt 0 notitle

# The first row is K = 1: its slowest pair's median cycle is the reference
# (taken before the ranges below, which stats would apply).
stats data.'/pairs.dat' every ::0::0 using 4 nooutput
one = STATS_min
set title "8. pairs cycling at once, against K = 1"
set key bottom left
set xlabel "pairs at once (K)"
set ylabel "cycles per second / (K × rate at K = 1)"
set xrange [0:9]
set xtics (1, 2, 4, 8)
set yrange [0:1.2]
set y2label "median cycle / median at K = 1"
set y2tics
set ytics nomirror
set y2range [0:*]
plot data.'/pairs.dat' using 1:($2/$3) with linespoints pt 7 lc rgb "#4477aa" title "node", \
     data.'/pairs.dat' using 1:($6/$7) with linespoints pt 6 lc rgb "#228833" title "echo helper", \
     0.8 with lines dt 2 lc rgb "#4477aa" title "0.8", \
     data.'/pairs.dat' using 1:($4/one) axes x1y2 with linespoints pt 5 lc rgb "#ee6677" title "slowest pair's median cycle", \
     1.3 axes x1y2 with lines dt 2 lc rgb "#ee6677" title "1.3"

unset y2tics
unset y2label
set ytics mirror
set xtics auto
set xrange [*:*]
# Four bars per load time, 0 ms first.
set title "9. reset, then the next attach (from the reset call's return)"
set key top left
set xlabel ""
set ylabel "ms"
set logscale y
set yrange [0.1:*]
set xtics rotate by -30
plot data.'/reset.dat' using 0:2:($0 < 4 ? 0x66ccee : 0xee6677):xtic(1) with boxes lc rgb variable notitle, \
     '' using 0:2:3:4 with yerrorbars lc rgb "black" pt 0 notitle, \
     50 with lines dt 2 lc rgb "#228833" title "50 ms"

unset multiplot
