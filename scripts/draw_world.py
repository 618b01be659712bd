"""Draws a world file's models from above and from the side, as a PNG.

    /usr/bin/python3 scripts/draw_world.py [WORLD.sdf [OUT.png]]

Reads the visuals' poses, boxes and cylinders from the SDF (no renderer is
needed) and has gnuplot draw them. Defaults: the default world, and
docs/bag_sorting_world.png.
"""

import math
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_WORLD = os.path.join(ROOT, 'world_standin', 'worlds', 'bag_sorting.sdf')
DEFAULT_OUT = os.path.join(ROOT, 'docs', 'bag_sorting_world.png')


def rotation(roll, pitch, yaw):
    """Rotation matrix of fixed-axis roll, pitch, yaw, as SDF gives them."""
    cr, sr = math.cos(roll), math.sin(roll)
    cp, sp = math.cos(pitch), math.sin(pitch)
    cy, sy = math.cos(yaw), math.sin(yaw)
    return [[cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr],
            [sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr],
            [-sp, cp * sr, cp * cr]]


def pose_of(element):
    """(rotation, translation) of an element's <pose>, relative to its parent."""
    text = element.findtext('pose')
    values = [float(v) for v in text.split()] if text else [0.0] * 6
    return rotation(*values[3:]), values[:3]


def compose(outer, inner):
    """The inner pose, given relative to the outer one, in the outer's frame."""
    (r1, _), (r2, t2) = outer, inner
    rot = [[sum(r1[i][k] * r2[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    return rot, apply(outer, t2)


def apply(pose, point):
    rot, trans = pose
    return [sum(rot[i][k] * point[k] for k in range(3)) + trans[i] for i in range(3)]


def corners(geometry):
    """Points whose outline is the shape, in the shape's own frame."""
    box = geometry.find('box')
    if box is not None:
        sx, sy, sz = (float(v) / 2 for v in box.findtext('size').split())
        return [[x, y, z] for x in (-sx, sx) for y in (-sy, sy) for z in (-sz, sz)]
    cylinder = geometry.find('cylinder')
    if cylinder is not None:
        radius = float(cylinder.findtext('radius'))
        half = float(cylinder.findtext('length')) / 2
        ring = [(radius * math.cos(a * math.pi / 12), radius * math.sin(a * math.pi / 12))
                for a in range(24)]
        return [[x, y, z] for x, y in ring for z in (-half, half)]
    return []  # planes: the ground, drawn as the axes' floor


def colour(visual):
    diffuse = visual.findtext('material/diffuse')
    rgb = [float(v) for v in diffuse.split()[:3]] if diffuse else [0.6, 0.6, 0.6]
    return '#' + ''.join(f'{round(c * 255):02x}' for c in rgb)


def models(world):
    """(name, origin in the world, [(world-frame points, colour)]) of every
    model, and the world-frame origin of every link by "model/link"."""
    found, links = [], {}

    def walk(model, parent):
        frame = compose(parent, pose_of(model))
        visuals = []
        for link in model.findall('link'):
            link_frame = compose(frame, pose_of(link))
            links[model.get('name') + '/' + link.get('name')] = link_frame[1]
            for visual in link.findall('visual'):
                visual_frame = compose(link_frame, pose_of(visual))
                points = [apply(visual_frame, p) for p in corners(visual.find('geometry'))]
                if points:
                    visuals.append((points, colour(visual)))
        found.append((model.get('name'), frame[1], visuals))
        for nested in model.findall('model'):
            walk(nested, frame)

    identity = (rotation(0, 0, 0), [0.0, 0.0, 0.0])
    for model in world.findall('model'):
        walk(model, identity)
    return found, links


def hull(points):
    """Convex hull of 2-D points, counter-clockwise."""
    points = sorted(set((round(x, 6), round(y, 6)) for x, y in points))
    if len(points) < 3:
        return points

    def half(sequence):
        chain = []
        for p in sequence:
            while len(chain) >= 2 and (
                    (chain[-1][0] - chain[-2][0]) * (p[1] - chain[-2][1])
                    - (chain[-1][1] - chain[-2][1]) * (p[0] - chain[-2][0])) <= 0:
                chain.pop()
            chain.append(p)
        return chain[:-1]

    return half(points) + half(reversed(points))


def labels(found, axes, merge):
    """Label texts and places: a large model's just under its top edge, a small
    one's beside its middle; small ones closer than `merge` become one, put
    above them."""
    placed = []
    for name, origin, visuals in found:
        us = [p[axes[0]] for points, _ in visuals for p in points]
        vs = [p[axes[1]] for points, _ in visuals for p in points]
        if not us:
            continue  # nothing drawn: a link-less model or a plane
        large = max(us) - min(us) > 0.3
        u = (max(us) + min(us)) / 2
        v = max(vs) if large else (max(vs) + min(vs)) / 2
        reach = merge if not large else 0.05
        for other in placed:
            if other[3] == large and math.hypot(other[1] - u, other[2] - v) < reach:
                other[0].append(name)
                other[4] = max(other[4], max(vs))
                break
        else:
            placed.append([[name], u, v, large, max(vs)])
    out = []
    for names, u, v, large, top in placed:
        if large:
            out.append((', '.join(names), u, v, 'center offset 0,-0.8'))
        elif len(names) > 1:
            out.append((', '.join(names), u, top, 'center offset 0,0.8'))
        else:
            out.append((names[0], u, v, 'left offset 1.2,0'))
    return out


def view(found, axes, depth, far_first, title, ranges, merge):
    """gnuplot commands of one view: (u, v) = the axes, painted far to near."""
    lines = [f'set title "{title}"', 'unset object', 'unset label',
             f'set xrange [{ranges[0]}:{ranges[1]}]', f'set yrange [{ranges[2]}:{ranges[3]}]',
             f'set xlabel "{"xyz"[axes[0]]} (m)"', f'set ylabel "{"xyz"[axes[1]]} (m)"']
    shapes = [visual for _, _, visuals in found for visual in visuals]
    shapes.sort(key=lambda s: sum(p[depth] for p in s[0]) / len(s[0]), reverse=far_first)
    for index, (points, fill) in enumerate(shapes, start=1):
        outline = hull([(p[axes[0]], p[axes[1]]) for p in points])
        path = ' to '.join(f'{u:.4f},{v:.4f}' for u, v in outline + outline[:1])
        lines.append(f'set object {index} polygon from {path} '
                     f'fc rgb "{fill}" fs solid 1.0 border lc rgb "#404040" lw 0.5')
    for text, u, v, where in labels(found, axes, merge):
        lines.append(f'set label "{text}" at {u:.3f},{v:.3f} {where} front font ",9"')
    return lines


def script(world_file, out):
    world = ElementTree.parse(world_file).getroot().find('world')
    found, links = models(world)
    # tool0 goes round the swing axis, through the shoulder's origin.
    axis, tool0 = links['vemo/shoulder'], links['vemo/tool0']
    reach = math.hypot(tool0[0] - axis[0], tool0[1] - axis[1])
    drop = next(origin for name, origin, _ in found if name == 'marker')
    lines = ['set terminal pngcairo size 1600,760 font ",11" noenhanced',
             f'set output "{out}"',
             'set multiplot layout 1,2 title '
             f'"World \'{world.get("name")}\' from {os.path.basename(world_file)}"',
             'set size ratio -1', 'set grid front lc rgb "#d0d0d0"', 'set key bottom left']
    # From above: the higher a shape, the later it is painted.
    lines += view(found, (0, 1), 2, False, 'from above', (-1.6, 1.6, -1.3, 1.3), 0.05)
    circle = '\n'.join(f'{axis[0] + reach * math.cos(a * math.pi / 90):.4f} '
                       f'{axis[1] + reach * math.sin(a * math.pi / 90):.4f}' for a in range(181))
    lines += ["plot '-' with lines dt 2 lw 1.5 lc rgb '#1060c0' title \"tool0's circle\", "
              "'-' with points pt 2 ps 2 lw 2 lc rgb '#c01010' title 'marker: the drop spot'",
              circle, 'e', f'{drop[0]} {drop[1]}', 'e']
    # From the front (looking along +y): the nearer a shape, the later.
    lines += view(found, (0, 2), 1, True, 'from the front (y pointing away)',
                  (-1.6, 1.6, -0.05, 2.1), 0.3)
    lines += ['plot NaN notitle', 'unset multiplot']
    return '\n'.join(lines) + '\n'


def main(argv):
    world_file = argv[1] if len(argv) > 1 else DEFAULT_WORLD
    out = argv[2] if len(argv) > 2 else DEFAULT_OUT
    subprocess.run(['gnuplot'], input=script(world_file, out), text=True, check=True)
    print(f'draw_world: wrote {out}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
