// The table top the magazine lies on: dark felt with a faint woven grain,
// lit by a soft pool of light round the magazine that fades towards the
// rim, and rounded corners. Colours are linear light.
import kvt_interface;

uniform vec4 surface_color;
uniform vec4 light_color;
uniform vec2 half_size;
uniform float corner_radius;

#pragma KVT stage(vertex)
void main()
{
	out vec2 surface_position = vertex.xy;
	gl_Position = projection_matrix*(eye_obj_matrix*vertex);
	passthrough;
}

#pragma KVT stage(fragment)
void main()
{
	// Rounded corners: the distance outside the rectangle shrunk by the
	// radius, softened over a pixel.
	vec2 outside = max(abs(surface_position)-(half_size-corner_radius), 0.0);
	float rim = length(outside)-corner_radius;
	float edge = 1.0-smoothstep(-fwidth(rim), 0.0, rim);
	if(edge<=0.0)
		discard;
	vec2 weave = abs(fract(surface_position*vec2(400.0, 400.0))-0.5);
	float grain = 0.92+0.08*smoothstep(0.1, 0.4, max(weave.x, weave.y));
	float pool = exp(-dot(surface_position, surface_position)*5.0);
	vec3 color = surface_color.rgb*grain*(0.35+light_color.rgb*pool);
	// Darker towards the rim.
	color *= 0.6+0.4*smoothstep(0.0, -0.08, rim);
	frag_color = vec4(color*edge, 1.0);
}
