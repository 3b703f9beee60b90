// One sheet of the magazine. The flat sheet is bent along its width: the
// bend table gives, for a place across the sheet, the bend amount and the
// bend angle, the sheet's direction there and how far along the curve that
// place lies, so that bending never stretches the paper. "bend" is the
// sheet's angle in turns (negative towards the right-hand stack) and its
// amount. Attribute 1 holds the place on the sheet (0 to 1 from the spine
// outwards and from bottom to top) and the face: 1 shows the picture on
// unit 0, 2 the one on unit 1, 0 is the paper's edge. "tint" lays a colour
// over the sheet, its alpha saying how much. "front_window" and
// "back_window" place each side's picture in its texture: offset in xy,
// scale in zw (a live picture drawn only where the page is seen fills only
// part of its texture).
import kvt_interface;

uniform vec2 bend;
uniform vec4 tint;
uniform vec4 front_window;
uniform vec4 back_window;
uniform sampler2D front_side;
uniform sampler2D back_side;
uniform sampler3D bend_table;

#pragma KVT stage(vertex)
layout(location=1) in vec3 sheet_place;

const float sheet_width = 0.21;

// Texture coordinates of the table's texel centres: 64 places across, 16
// amounts from 0 to 4, 64 angles from 0 to half a turn.
vec3 table_coord(float place, float amount, float turns)
{
	return (vec3(place*63.0, amount*3.75, abs(turns)*126.0)+0.5)/vec3(64.0, 16.0, 64.0);
}

void main()
{
	float e = sheet_place.x;
	float ratio = textureLod(bend_table, table_coord(e, bend.y, bend.x), 0.0).g;
	float u = e*ratio;
	// The table holds positive angles; a negative bend mirrors the curve.
	float phi = textureLod(bend_table, table_coord(u, bend.y, bend.x), 0.0).r*sign(bend.x);
	vec2 along = vec2(-sin(phi), cos(phi));
	vec2 across = vec2(cos(phi), sin(phi));
	vec2 xz = along*(u*sheet_width)+across*vertex.x;
	vec4 bent = vec4(xz.x, vertex.y, xz.y, 1.0);
	vec3 bent_normal = vec3(normal.x*across.x+normal.z*along.x, normal.y, normal.x*across.y+normal.z*along.y);
	out vec3 eye_normal = eye_obj_normal_matrix*bent_normal;
	out vec2 page_coord = texcoord.xy;
	out float face = sheet_place.z;
	gl_Position = projection_matrix*(eye_obj_matrix*bent);
	passthrough;
}

#pragma KVT stage(fragment)
// Chosen by eye: paper lit mostly evenly, a little more where it faces the
// eye from above, so that the bend shows without darkening the pictures.
const vec3 light_direction = vec3(0.25, 0.55, 0.8);
const vec3 paper_edge = vec3(0.78, 0.76, 0.72);

void main()
{
	// A stacked sheet is thinner than a pixel: along the stack's edges the
	// rasteriser would pick now an edge strip, now the picture of a sheet
	// seen edge-on, and draw the edge as broken lines of page colours. The
	// picture keeps a pixel's distance from the sheet's lower, upper and
	// outer edges, which show the paper's edge instead.
	vec2 margin = fwidth(page_coord);
	bool at_edge = page_coord.y<margin.y || page_coord.y>1.0-margin.y ||
		(face>1.5 ? page_coord.x<margin.x : page_coord.x>1.0-margin.x);
	vec3 color;
	if(face<0.5 || at_edge)
		color = paper_edge;
	else if(face>1.5)
		color = texture(back_side, page_coord*back_window.zw+back_window.xy).rgb;
	else
		color = texture(front_side, page_coord*front_window.zw+front_window.xy).rgb;
	float light = abs(dot(normalize(eye_normal), normalize(light_direction)));
	color *= 0.72+0.28*light;
	frag_color = vec4(mix(color, tint.rgb, tint.a), 1.0);
}
